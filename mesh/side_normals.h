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

// Calls compute(from, to, values) and then put(value) for each of them,
// over [first, last) a few thousand at a time, so that a long run holds
// little memory.
template <typename Compute, typename Put>
void in_batches(std::uint64_t first, std::uint64_t last, Compute&& compute, Put&& put) {
    constexpr std::uint64_t batch = 4096;
    std::vector<vertex> values;
    for (std::uint64_t at = first; at < last; at += batch) {
        compute(at, std::min(last, at + batch), values);
        for (const vertex& v : values) put(v);
    }
}

// Calls put(normal) for side vertices [first, last) in order.
template <typename Put>
void for_each_side_normal(const cylinder_mesh& mesh, std::uint64_t first, std::uint64_t last, Put&& put) {
    in_batches(
        first, last, [&](std::uint64_t from, std::uint64_t to, std::vector<vertex>& out) { side_normals(mesh, from, to, out); },
        put);
}
