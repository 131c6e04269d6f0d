// Texture coordinates and normals of the solid's vertices (mesh/solid.h).
//
// Vertex (m, k) of the side has u = m / n_circum round the columns and
// v = k / n_high up the rings, so a picture's bottom edge lies on the bottom
// ring. Round a full turn column 0 is also the seam's far side, u = 1: the
// seam's vertices are written twice, once with each u. These "split"
// vertices are the solid's vertices in their order, then the copies: side
// column 0 ring by ring, and with a bore the inner bottom and top vertex of
// column 0. An arc has no seam and no copies.
//
// The end vertices take the coordinates of their column and ring: a bore's
// inner vertices and an arc's walls show the picture's edge columns and
// rows drawn out; the hubs of the caps and an arc's axis take u = 1/2.
//
// Normals: the side's are smooth (mesh/side_normals.h); a hub's points
// along the axis out of its cap, a bore's inward to the axis, and an arc's
// axis vertex away from the arc's middle, between its two walls.
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

#include "mesh/geometry.h"
#include "mesh/side_normals.h"
#include "mesh/solid.h"

namespace zeb {

struct texture_coordinate {
    double u, v;
};

// Where a coordinate of the picture as shown (u to the right, v up) lies in
// the picture as stored, for its EXIF orientation: readers draw a texture
// as stored, and a phone's photo is stored turned or mirrored.
inline texture_coordinate as_stored(const cylinder_mesh& mesh, texture_coordinate shown) {
    if (mesh.texture_orientation <= 1 || mesh.texture_orientation > 8) return shown;
    // From the top: x across, y down, in the shown picture; then stored.
    const double x = shown.u, y = 1.0 - shown.v;
    double sx = x, sy = y;
    switch (mesh.texture_orientation) {
        case 2:
            sx = 1.0 - x;
            break;
        case 3:
            sx = 1.0 - x, sy = 1.0 - y;
            break;
        case 4:
            sy = 1.0 - y;
            break;
        case 5:
            sx = y, sy = x;
            break;
        case 6:
            sx = y, sy = 1.0 - x;
            break;
        case 7:
            sx = 1.0 - y, sy = 1.0 - x;
            break;
        case 8:
            sx = 1.0 - y, sy = x;
            break;
        default:
            break;
    }
    return {sx, 1.0 - sy};
}

std::uint64_t seam_copy_count(const cylinder_mesh& mesh);

// The solid's vertices and the seam's copies.
std::uint64_t split_vertex_count(const cylinder_mesh& mesh);

// The solid vertex a split vertex copies (itself for those below the
// solid's count).
std::uint64_t split_vertex_source(const cylinder_mesh& mesh, std::uint64_t split);

texture_coordinate split_vertex_uv(const cylinder_mesh& mesh, std::uint64_t split);

// The normal of split vertex `split` beyond the side's own vertices (an
// end's vertex or a seam copy).
vertex split_vertex_normal(const cylinder_mesh& mesh, std::uint64_t split);

// Calls put(normal) for split vertices [first, last) in order.
template <typename Put>
void for_each_split_normal(const cylinder_mesh& mesh, std::uint64_t first, std::uint64_t last, Put&& put) {
    const std::uint64_t side = count_solid(mesh).side_vertices;
    if (first < side) for_each_side_normal(mesh, first, std::min(last, side), put);
    for (std::uint64_t s = std::max(first, side); s < last; ++s) put(split_vertex_normal(mesh, s));
}

// The flat faces of the ends take a normal of their own where a format
// can give a corner a normal other than its vertex's: the caps and a bore's
// flat rings face down or up, an arc's walls face out of their cut edges.
enum flat_face : int { FLAT_NONE = -1, FLAT_BOTTOM, FLAT_TOP, FLAT_FIRST_WALL, FLAT_LAST_WALL, FLAT_FACES };

vertex flat_face_normal(const cylinder_mesh& mesh, flat_face face);

// Which flat face each triangle of the slot lies in (FLAT_NONE for the
// side and a bore's inner wall, whose vertices' normals serve), in the
// order of split_slot_triangles.
void slot_flat_faces(const cylinder_mesh& mesh, std::uint64_t slot, const std::vector<triangle_indices>& triangles,
                     std::vector<flat_face>& out);

// slot_triangles, with the corners that close the seam (those of the last
// column's cells and ends on column 0) moved to the seam's copies.
void split_slot_triangles(const cylinder_mesh& mesh, std::uint64_t slot, std::vector<triangle_indices>& out);

}  // namespace zeb
