// A bumpy column from a zeb mesh. Make the mesh, then render:
//   ./build/zeb examples/ripples.pgm ripples.inc 1 1.3 3 96 48
//   povray +Iexamples/cylinder.pov +Oripples.png +W640 +H480 +A
// zeb's cylinder stands on the z axis of a right-handed frame; POV-Ray's
// frame is left-handed with y up, so the matrix swaps y and z, which also
// keeps pictures on the cylinder from being mirrored (a quarter turn round
// the x axis would stand it up but show every picture mirrored).
#version 3.7;
global_settings { assumed_gamma 1.0 }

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

mesh {
  #include "ripples.inc"
  matrix <1, 0, 0,  0, 0, 1,  0, 1, 0,  0, 0, 0>
  texture {
    pigment { color rgb <0.80, 0.45, 0.25> }
    finish { diffuse 0.75 specular 0.35 roughness 0.02 ambient 0.08 }
  }
}
