// Binary STL: an 80-byte header that does not begin with "solid" (readers
// take such files for ASCII STL), the triangle count, then 50 bytes a
// triangle: facet normal and three vertices as float32, and a zero
// attribute word, all little-endian. Vertices that meet are computed by the
// same call, so their float32 values are bit-identical and slicers weld
// them.
#include <vector>

#include "mesh/little_endian.h"
#include "mesh/mesh.h"
#include "mesh/parallel_writer.h"
#include "mesh/solid.h"

namespace zeb {

namespace {

constexpr char stl_header[80] = "Binary STL of a bumpy cylinder from a heightfield, written by zeb";

// Slots (cells, or a column's share of the ends) per piece: about 800 kB.
constexpr std::uint64_t slots_per_piece = 8192;

constexpr std::size_t stl_triangle_bytes = 50;

void put_triangle(output_buffer& out, const vertex& a, const vertex& b, const vertex& c) {
    unsigned char record[stl_triangle_bytes];
    unsigned char* p = store_f32_vertex(record, triangle_normal(a, b, c));
    p = store_f32_vertex(p, a);
    p = store_f32_vertex(p, b);
    p = store_f32_vertex(p, c);
    store_u16(p, 0);  // attribute byte count
    out.make_room(sizeof record);
    out.append(record, sizeof record);
}

// Side cells [j0, j1) of column i: the corners come from the column's
// vertices and the next column's, each computed once.
void format_side_cells(const cylinder_mesh& mesh, const ring_table& rings, std::int32_t i, std::int32_t j0,
                       std::int32_t j1, column_values<vertex>& left, column_values<vertex>& right, output_buffer& out) {
    const auto fill = [&](column_values<vertex>& c, std::int32_t m) {
        const column_geometry g = column_at(mesh, m);
        c.fill(m, j0, j1, [&](std::int32_t k) { return vertex_on_ring(mesh, g, k, rings[k]); });
    };
    if (!left.holds(i, j0, j1)) fill(left, i);
    // The closing column is column 0 itself.
    fill(right, next_column(mesh, i));
    for (std::int32_t j = j0; j < j1; ++j) {
        put_cell_triangles(mesh, left[j], right[j], left[j + 1], right[j + 1],
                           [&](const vertex& p, const vertex& q, const vertex& r) { put_triangle(out, p, q, r); });
    }
    std::swap(left, right);
}

void format_slots(const cylinder_mesh& mesh, std::uint64_t first, std::uint64_t last, output_buffer& out) {
    const auto slots_per_column = static_cast<std::uint64_t>(mesh.n_high) + 1;
    const ring_table rings = rings_of_items(mesh, first, last, slots_per_column);
    column_values<vertex> left, right;
    column_cache cache;
    std::vector<triangle_indices> triangles;
    for (std::uint64_t slot = first; slot < last;) {
        const auto i = static_cast<std::int32_t>(slot / slots_per_column);
        const auto j = static_cast<std::int32_t>(slot % slots_per_column);
        if (j < mesh.n_high && slot < cell_slot_count(mesh)) {
            const auto j1 = static_cast<std::int32_t>(std::min<std::uint64_t>(mesh.n_high, j + (last - slot)));
            format_side_cells(mesh, rings, i, j, j1, left, right, out);
            slot += static_cast<std::uint64_t>(j1 - j);
            continue;
        }
        // The column's share of the ends.
        slot_triangles(mesh, slot, triangles);
        for (const triangle_indices& t : triangles)
            put_triangle(out, solid_vertex(mesh, t.a, cache), solid_vertex(mesh, t.b, cache),
                         solid_vertex(mesh, t.c, cache));
        ++slot;
    }
}

}  // namespace

void write_stl(const cylinder_mesh& mesh, const char* output_name, const output_options& options) {
    const solid_counts counts = count_solid(mesh);
    output_section header = {1, 1, [&](std::uint64_t, std::uint64_t, output_buffer& out) {
                                 out.make_room(84);
                                 out.append(stl_header, sizeof stl_header);
                                 // The driver refuses meshes of more triangles.
                                 put_u32(out, static_cast<std::uint32_t>(counts.triangles));
                             }};
    output_section slots = {
        slot_count(mesh), slots_per_piece,
        [&](std::uint64_t first, std::uint64_t last, output_buffer& out) { format_slots(mesh, first, last, out); },
        static_cast<std::size_t>(most_slot_triangles(mesh)) * stl_triangle_bytes};
    write_mesh_file(output_name, "wb", {header, slots}, options);
}

}  // namespace zeb
