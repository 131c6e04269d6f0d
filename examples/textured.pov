// The example column with its colour picture laid on by texture
// coordinates. Make the mesh (--texture implies --uv; --upright puts the
// picture's first row, and the heights', on the top ring; --no-wrap runs the
// heights from the last row at the bottom to the first at the top, as the
// picture runs), then render:
//   ./build/zeb --mesh2 --smooth --upright --no-wrap --texture examples/ripples-colour.png examples/ripples.pgm ripples-uv.inc 1 1.3 3 192 96
//   povray +Iexamples/textured.pov +Oripples-textured.png +W640 +H480 +A
// uv_mapping takes the mesh2 object's uv_vectors: u round the column, v up.
#version 3.7;
global_settings { assumed_gamma 1.0 }
#include "ripples-uv.inc"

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
    uv_mapping
    pigment { image_map { png "examples/ripples-colour.png" interpolate 2 } }
    finish { diffuse 0.75 specular 0.25 roughness 0.03 ambient 0.08 }
  }
}
