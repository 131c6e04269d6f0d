// The closed solid that the STL, OBJ and PLY writers share: its vertices,
// numbered once, and its triangles as index triples.
//
// Side: the cells of the triangle files, vertex for vertex, except that the
// closing column is column 0 itself. Side vertex (m, k), 0 <= m < n_circum,
// 0 <= k <= n_high, has index m * (n_high + 1) + k.
//
// An arc (below 360 degrees) has n_circum + 1 side columns and two flat
// walls at its cut edges, a quad per band each. Without a bore they meet at
// the axis, which has a vertex on every ring (the first and last are the
// ends' fan hubs): a wedge. With a bore the inner surface has a vertex on
// every ring of every column, so that each wall quad joins inner and outer
// vertices at the same z: a curved panel.
//
// The end vertices follow the side's. Without a bore they are two centres
// on the axis, at z = 0 and z = height, each the hub of a fan that closes
// its end. With a bore of radius R they are an inner bottom ring and an
// inner top ring of n_circum vertices each, at the columns' angles: the
// inner wall, one band of quads facing the axis, joins them, and flat rings
// join inner and outer edge at both ends.
//
// Every triangle runs counter-clockwise seen from outside the solid, and
// every edge belongs to exactly two triangles, once in each direction.
#pragma once

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "mesh/geometry.h"

namespace zeb {

struct solid_counts {
    std::uint64_t side_vertices;
    std::uint64_t vertices;
    std::uint64_t triangles;
};

solid_counts count_solid(const cylinder_mesh& mesh);

// Why the mesh cannot be a closed solid, as the message to print; nothing
// when it can. The counts come first (too few to enclose a volume), and are
// cheap; the radii (each above 0, and above the bore) take a pass over the
// vertices.
std::optional<std::string> solid_count_problem(const cylinder_mesh& mesh);
// `whole_field` is the field's extremes (field_extremes) when the caller
// has them already.
std::optional<std::string> solid_radius_problem(const cylinder_mesh& mesh,
                                                const std::optional<sample_extremes>& whole_field = std::nullopt);

// Where end vertex e (index side_vertices + e) lies: on the axis (a hub,
// or an arc's axis vertex) or on a column at the bore, and on which ring.
struct end_place {
    bool on_column;
    std::uint64_t m, k;
};
end_place place_of_end(const cylinder_mesh& mesh, std::uint64_t e);

// End vertex e, computed on its own.
vertex end_vertex(const cylinder_mesh& mesh, std::uint64_t e);

std::uint64_t end_vertex_count(const cylinder_mesh& mesh);

// The geometry of the last two columns asked for: a walk over the solid's
// vertices or triangles meets each column many times in a row.
struct column_cache {
    std::int32_t m[2] = {-1, -1};
    column_geometry g[2] = {};
    int oldest = 0;

    const column_geometry& column(const cylinder_mesh& mesh, std::int32_t wanted) {
        for (int e = 0; e < 2; ++e)
            if (m[e] == wanted) return g[e];
        const int e = oldest;
        oldest = 1 - oldest;
        m[e] = wanted;
        g[e] = column_at(mesh, wanted);
        return g[e];
    }
};

// The position of vertex `index`.
vertex solid_vertex(const cylinder_mesh& mesh, std::uint64_t index, column_cache& cache);

// Calls put(vertex) for vertices [first, last) in index order, the side's
// a column at a time with their rings' geometry from a table.
template <typename Put>
void for_each_vertex(const cylinder_mesh& mesh, std::uint64_t first, std::uint64_t last, Put&& put) {
    const std::uint64_t side = count_solid(mesh).side_vertices;
    for_each_grid_column(mesh, first, std::min(last, side), true,
                         [&](std::int32_t m, std::int32_t k0, std::int32_t k1, const ring_table& rings) {
                             const column_geometry g = column_at(mesh, m);
                             for (std::int32_t k = k0; k < k1; ++k) put(vertex_on_ring(mesh, g, k, rings[k]));
                         });
    column_cache cache;
    for (std::uint64_t v = std::max(first, side); v < last; ++v) put(solid_vertex(mesh, v, cache));
}

struct triangle_indices {
    std::uint64_t a, b, c;
};

// The most triangles a slot holds: a column's share of the ends of a bored
// solid (over an arc, its bands of the bore too).
std::uint64_t most_slot_triangles(const cylinder_mesh& mesh);

// The triangles in file order come in slots, n_high + 1 for each column i:
// its side cells from the bottom up (slot i * (n_high + 1) + j holds cell
// (i, j): A B C, then C B D), then its share of the two ends. An arc's
// two walls follow, one slot per band j (both walls' quads).
std::uint64_t slot_count(const cylinder_mesh& mesh);
std::uint64_t cell_slot_count(const cylinder_mesh& mesh);

// The slots that hold the ends, e = 0, 1, ...: each column's last, then an
// arc's walls; and the triangles of the ends before end slot e.
std::uint64_t end_slot_count(const cylinder_mesh& mesh);
std::uint64_t end_slot(const cylinder_mesh& mesh, std::uint64_t e);
std::uint64_t end_triangles_before(const cylinder_mesh& mesh, std::uint64_t e);

// The side cells' slots from `slot` up its column, before `last`: the
// column, the first cell's ring and the slot after the run; nothing when
// `slot` holds ends (a column's last slot, an arc's walls). A writer whose
// corners are the solid's vertices takes such a run as put_column_cells
// gives it.
struct cell_run {
    std::int32_t i, j;
    std::uint64_t end;
};
std::optional<cell_run> side_cell_run(const cylinder_mesh& mesh, std::uint64_t slot, std::uint64_t last);

// The triangles of one slot, replacing what `out` held.
void slot_triangles(const cylinder_mesh& mesh, std::uint64_t slot, std::vector<triangle_indices>& out);

}  // namespace zeb
