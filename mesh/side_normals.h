// Smooth normals of the side's vertices: each the normalised sum of the
// normals of the faces around the vertex, each weighted by its angle there,
// so that a split cell's two triangles count at a shared corner as much as
// the one triangle that holds a cell's whole corner. mesh2 shades with them;
// OBJ, PLY and glTF carry them when asked.
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

#include "mesh/geometry.h"

// The normals of side vertices [first, last), numbered m * (n_high + 1) + k
// for column m and ring k, replacing what `out` held. Round a full turn m
// may reach n_circum, which is column 0 again (the seam's second copy).
void side_normals(const cylinder_mesh& mesh, std::uint64_t first, std::uint64_t last, std::vector<vertex>& out);

// Calls put(normal) for side vertices [first, last) in order, a few
// thousand at a time, so that a long run holds little memory.
template <typename Put>
void for_each_side_normal(const cylinder_mesh& mesh, std::uint64_t first, std::uint64_t last, Put&& put) {
    constexpr std::uint64_t batch = 4096;
    std::vector<vertex> normals;
    for (std::uint64_t at = first; at < last; at += batch) {
        side_normals(mesh, at, std::min(last, at + batch), normals);
        for (const vertex& n : normals) put(n);
    }
}
