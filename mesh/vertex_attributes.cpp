/*
 * Gives the vertices of the seam-split solid their texture coordinates and normals, and rewrites a
 * slot's triangles to use the seam's copies. Numbers below the solid's count are its own vertices;
 * higher ones are traced back by split_vertex_source, so the order of the copies must agree in
 * every function that counts, resolves or assigns them. slot_flat_faces needs the triangles of the
 * same slot. Nothing is kept between calls.
 */
#include "mesh/vertex_attributes.h"

#include <cmath>

#include "mesh/side_normals.h"

namespace zeb {

namespace {

// Also the stride from one side column to the next in the vertex numbering, and the slots per
// column: n_high cells and one for the ends.
std::uint64_t rings(const cylinder_mesh& mesh) { return static_cast<std::uint64_t>(mesh.n_high) + 1; }
std::uint64_t columns(const cylinder_mesh& mesh) { return static_cast<std::uint64_t>(vertex_columns(mesh)); }
bool has_bore(const cylinder_mesh& mesh) { return mesh.bore > 0.0; }

double u_of(const cylinder_mesh& mesh, std::uint64_t m) { return static_cast<double>(m) / mesh.n_circum; }
double v_of(const cylinder_mesh& mesh, std::uint64_t k) { return static_cast<double>(k) / mesh.n_high; }

// `e` counts from the first end vertex. Subtracting from 0.0 instead of negating keeps a zero
// component from becoming -0.
vertex end_normal(const cylinder_mesh& mesh, std::uint64_t e) {
    const end_place place = place_of_end(mesh, e);
    if (place.on_column) {
        const column_geometry g = column_at(mesh, static_cast<std::int32_t>(place.m));
        return oriented(mesh, 0.0 - g.cosine, 0.0 - g.sine, 0.0);
    }
    if (full_turn(mesh)) return oriented(mesh, 0.0, 0.0, place.k == 0 ? -1.0 : 1.0);
    // An arc's axis: away from the middle of the arc.
    const double half = mesh.arc * M_PI / 360.0;
    const double sine = mesh.mirror ? std::sin(half) : 0.0 - std::sin(half);
    // The opposite of the arc's middle direction: an arc of 90 gives (-0.707, -0.707, 0), mirrored
    // (-0.707, 0.707, 0), before orienting.
    return oriented(mesh, 0.0 - std::cos(half), sine, 0.0);
}

}  // namespace

std::uint64_t seam_copy_count(const cylinder_mesh& mesh) {
    if (!full_turn(mesh)) return 0;
    return rings(mesh) + (has_bore(mesh) ? 2 : 0);
}

std::uint64_t split_vertex_count(const cylinder_mesh& mesh) {
    return count_solid(mesh).vertices + seam_copy_count(mesh);
}

std::uint64_t split_vertex_source(const cylinder_mesh& mesh, std::uint64_t split) {
    const solid_counts counts = count_solid(mesh);
    if (split < counts.vertices) return split;
    const std::uint64_t copy = split - counts.vertices;
    if (copy < rings(mesh)) return copy;  // side column 0, ring `copy`
    // The inner bottoms precede the inner tops: with 4 rings and 8 columns, copy 4 is
    // side_vertices and copy 5 is side_vertices + 8.
    return counts.side_vertices + (copy == rings(mesh) ? 0 : columns(mesh));
}

namespace {

// Copies are handled first, since their u is 1 where their source has 0. With n_circum 8 and
// n_high 3, side vertex 13 is column 3, ring 1: u = 0.375, v = 1/3.
texture_coordinate shown_uv(const cylinder_mesh& mesh, std::uint64_t split) {
    const solid_counts counts = count_solid(mesh);
    if (split >= counts.vertices) {
        const std::uint64_t copy = split - counts.vertices;
        return {1.0, copy < rings(mesh) ? v_of(mesh, copy) : (copy == rings(mesh) ? 0.0 : 1.0)};
    }
    if (split < counts.side_vertices) return {u_of(mesh, split / rings(mesh)), v_of(mesh, split % rings(mesh))};
    const end_place place = place_of_end(mesh, split - counts.side_vertices);
    return {place.on_column ? u_of(mesh, place.m) : 0.5, v_of(mesh, place.k)};
}

}  // namespace

texture_coordinate split_vertex_uv(const cylinder_mesh& mesh, std::uint64_t split) {
    return as_stored(mesh, shown_uv(mesh, split));
}

vertex split_vertex_normal(const cylinder_mesh& mesh, std::uint64_t split) {
    const solid_counts counts = count_solid(mesh);
    // Going by the source gives a seam copy the same normal as its original, so no crease shows at
    // the seam.
    const std::uint64_t source = split_vertex_source(mesh, split);
    if (source >= counts.side_vertices) return end_normal(mesh, source - counts.side_vertices);
    std::vector<vertex> copy;
    side_normals(mesh, source, source + 1, copy);
    return copy[0];
}

void split_slot_triangles(const cylinder_mesh& mesh, std::uint64_t slot, std::vector<triangle_indices>& out) {
    slot_triangles(mesh, slot, out);
    const auto last_column = static_cast<std::uint64_t>(mesh.n_circum) - 1;
    // Only the last column of a full turn closes on column 0; the first column's own cells must
    // keep u = 0.
    if (!full_turn(mesh) || slot >= cell_slot_count(mesh) || slot / rings(mesh) != last_column) return;
    const solid_counts counts = count_solid(mesh);
    const auto moved = [&](std::uint64_t v) {
        if (v < rings(mesh)) return counts.vertices + v;  // side column 0
        // Without a bore the end vertices are the caps' hubs, which have no copies.
        if (!has_bore(mesh)) return v;
        if (v == counts.side_vertices) return counts.vertices + rings(mesh);  // inner bottom of column 0
        if (v == counts.side_vertices + columns(mesh)) return counts.vertices + rings(mesh) + 1;
        return v;
    };
    for (triangle_indices& t : out) t = {moved(t.a), moved(t.b), moved(t.c)};
}

vertex flat_face_normal(const cylinder_mesh& mesh, flat_face face) {
    if (face == FLAT_BOTTOM || face == FLAT_TOP) return oriented(mesh, 0.0, 0.0, face == FLAT_BOTTOM ? -1.0 : 1.0);
    // Unmirrored, the first wall faces clockwise of column 0 and the last
    // counter-clockwise of column n_circum; mirroring turns y round.
    const column_geometry g = column_at(mesh, face == FLAT_FIRST_WALL ? 0 : mesh.n_circum);
    // Worked out as if unmirrored, then y is turned: cosine 1 and sine 0 at column 0 give (0, -1,
    // 0), mirrored (0, 1, 0).
    const double sine = mesh.mirror ? 0.0 - g.sine : g.sine;
    const double x = face == FLAT_FIRST_WALL ? sine : 0.0 - sine;
    const double y = face == FLAT_FIRST_WALL ? 0.0 - g.cosine : g.cosine;
    return oriented(mesh, x, mesh.mirror ? 0.0 - y : y, 0.0);
}

namespace {

// The ring a split vertex lies on.
std::uint64_t ring_of(const cylinder_mesh& mesh, std::uint64_t split) {
    const solid_counts counts = count_solid(mesh);
    const std::uint64_t source = split_vertex_source(mesh, split);
    if (source < counts.side_vertices) return source % rings(mesh);
    return place_of_end(mesh, source - counts.side_vertices).k;
}

}  // namespace

void slot_flat_faces(const cylinder_mesh& mesh, std::uint64_t slot, const std::vector<triangle_indices>& triangles,
                     std::vector<flat_face>& out) {
    out.assign(triangles.size(), FLAT_NONE);
    if (slot >= cell_slot_count(mesh)) {  // a band of both walls: two triangles each
        for (std::size_t t = 0; t < triangles.size(); ++t) out[t] = t < 2 ? FLAT_FIRST_WALL : FLAT_LAST_WALL;
        return;
    }
    // With n_high 3, slots 3, 7, 11 and so on hold the ends.
    if (slot % rings(mesh) != static_cast<std::uint64_t>(mesh.n_high)) return;  // a side cell
    for (std::size_t t = 0; t < triangles.size(); ++t) {
        // Corners on one ring mean a cap or flat ring; a bore's inner wall spans two rings and
        // stays FLAT_NONE. ring_of resolves seam copies, so moved corners compare correctly.
        const std::uint64_t k = ring_of(mesh, triangles[t].a);
        if (ring_of(mesh, triangles[t].b) == k && ring_of(mesh, triangles[t].c) == k)
            out[t] = k == 0 ? FLAT_BOTTOM : FLAT_TOP;
    }
}

}  // namespace zeb
