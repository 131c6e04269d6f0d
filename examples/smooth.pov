// A smooth-shaded column from zeb's mesh2 object. Make the mesh, then render:
//   ./build/zeb --mesh2 --smooth examples/ripples.pgm ripples-mesh2.inc 1 1.3 3 192 96
//   povray +Iexamples/smooth.pov +Oripples-smooth.png +W640 +H480 +A
// The include file declares the whole object as Zeb_Mesh. zeb's cylinder
// stands on the z axis of a right-handed frame; POV-Ray's frame is
// left-handed with y up, so the matrix swaps y and z, which also keeps
// pictures on the cylinder from being mirrored.
#version 3.7;
global_settings { assumed_gamma 1.0 }
#include "ripples-mesh2.inc"

camera {
  location <0, 4.2, -9.5>
  look_at <0, 1.3, 0>
  angle 38
}
light_source { <-6, 10, -8> color rgb 1.0 }
light_source { <8, 4, -3> color rgb 0.35 shadowless }
background { color rgb <0.92, 0.93, 0.95> }

plane {
  y, 0
  pigment { color rgb <0.75, 0.72, 0.68> }
  finish { diffuse 0.8 ambient 0.1 }
}

object {
  Zeb_Mesh
  matrix <1, 0, 0,  0, 0, 1,  0, 1, 0,  0, 0, 0>
  texture {
    pigment { color rgb <0.80, 0.45, 0.25> }
    finish { diffuse 0.75 specular 0.35 roughness 0.02 ambient 0.08 }
  }
}
