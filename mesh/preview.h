// A shaded picture of a mesh, to see before printing or rendering whether
// the picture on it reads upright and unmirrored and where the seam lies.
//
// The view is orthographic, from the -y side looking along +y, z up and x
// to the right, in the mesh's own frame (before --up y). The square
// picture, `size` pixels a side, is centred on the point (0, height / 2)
// and spans 1/0.9 times the larger of the diameter 2R (R the farthest
// radius) and the height, so the mesh keeps a margin of 5% each side:
// pixel column c covers x from (c - size/2) / s to (c + 1 - size/2) / s with
// s = 0.9 size / max(2R, |height|), and row r lies at z = height/2 +
// (size/2 - r - 1/2) / s at its centre. A pixel is the mesh's when its
// centre lies in a triangle.
//
// Shading is Lambert's with a light from the upper left, in front: every
// triangle's flat normal, either side, gives grey between 0.15 and 0.95;
// the background is white. Solid kinds show the closed solid (ends, bore,
// walls), its faces turned away passed over; the others the open tube, both
// sides of every face.
#pragma once

#include "mesh/geometry.h"
#include "mesh/mesh.h"

namespace zeb {

// Writes the picture as a 16-bit grey PNG, drawn on up to `threads`
// threads (the picture is the same for every count). Returns 0, or 1 after
// the message when it cannot be written.
int write_preview(const cylinder_mesh& mesh, mesh_kind kind, const char* name, int size, unsigned threads);

}  // namespace zeb
