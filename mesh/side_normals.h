// Smooth normals of the side's vertices: each the normalised sum of the
// normals of the faces around the vertex, each weighted by its angle there,
// so that a split cell's two triangles count at a shared corner as much as
// the one triangle that holds a cell's whole corner. mesh2 shades with them;
// OBJ, PLY and glTF carry them when asked.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "mesh/geometry.h"

namespace zeb {

// Receives a run of consecutive normals.
using normal_sink = std::function<void(const vertex* normals, std::size_t count)>;

// Gives put the normals of side vertices [first, last) in order, numbered
// m * (n_high + 1) + k for column m and ring k, a column (or the range's
// part of one) at a time, so that memory follows a column, not the range.
// Round a full turn m may reach n_circum, which is column 0 again (the
// seam's second copy).
void side_normals(const cylinder_mesh& mesh, std::uint64_t first, std::uint64_t last, const normal_sink& put);

// The same normals, replacing what `out` held.
void side_normals(const cylinder_mesh& mesh, std::uint64_t first, std::uint64_t last, std::vector<vertex>& out);

// Calls put(normal) for side vertices [first, last) in order.
template <typename Put>
void for_each_side_normal(const cylinder_mesh& mesh, std::uint64_t first, std::uint64_t last, Put&& put) {
    side_normals(mesh, first, last, [&](const vertex* normals, std::size_t count) {
        for (std::size_t i = 0; i < count; ++i) put(normals[i]);
    });
}

}  // namespace zeb
