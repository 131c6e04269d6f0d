// The closed solid that the STL, OBJ and PLY writers share: its vertices,
// numbered once, and its triangles as index triples.
//
// Side: the cells of the triangle files, vertex for vertex, except that the
// closing column is column 0 itself. Side vertex (m, k), 0 <= m < n_circum,
// 0 <= k <= n_high, has index m * (n_high + 1) + k.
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

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "mesh/geometry.h"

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
std::optional<std::string> solid_radius_problem(const cylinder_mesh& mesh);

std::uint64_t side_index(const cylinder_mesh& mesh, std::int32_t m, std::int32_t k);

// End vertex e (index side_vertices + e), computed on its own.
vertex end_vertex(const cylinder_mesh& mesh, std::uint64_t e);

std::uint64_t end_vertex_count(const cylinder_mesh& mesh);

// Calls put(vertex) for every vertex of the solid in index order: the side
// column by column, then the end vertices.
template <typename Put>
void for_each_solid_vertex(const cylinder_mesh& mesh, Put&& put) {
    for (std::int32_t m = 0; m < mesh.n_circum; ++m) {
        const column_geometry g = column_at(mesh, m);
        for (std::int32_t k = 0; k <= mesh.n_high; ++k) put(vertex_at(mesh, g, k));
    }
    for (std::uint64_t e = 0; e < end_vertex_count(mesh); ++e) put(end_vertex(mesh, e));
}

struct triangle_indices {
    std::uint64_t a, b, c;
};

// The triangles of column i, 0 <= i < n_circum, in file order, replacing
// what `out` held: its side cells from the bottom up (A B C, then C B D),
// then its share of the two ends.
void column_triangles(const cylinder_mesh& mesh, std::int32_t i, std::vector<triangle_indices>& out);
