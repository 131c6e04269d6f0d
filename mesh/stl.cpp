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

namespace {

constexpr char stl_header[80] = "Binary STL of a bumpy cylinder from a heightfield, written by zeb";

// Slots (cells, or a column's share of the ends) per piece: about 800 kB.
constexpr std::uint64_t slots_per_piece = 8192;

void put_triangle(output_buffer& out, const vertex& a, const vertex& b, const vertex& c) {
    out.make_room(50);
    put_f32_vertex(out, triangle_normal(a, b, c));
    put_f32_vertex(out, a);
    put_f32_vertex(out, b);
    put_f32_vertex(out, c);
    put_u16(out, 0);
}

void format_slots(const cylinder_mesh& mesh, std::uint64_t first, std::uint64_t last, output_buffer& out) {
    const auto rings = static_cast<std::uint64_t>(mesh.n_high) + 1;
    column_cache cache;
    std::vector<triangle_indices> triangles;
    for (std::uint64_t slot = first; slot < last; ++slot) {
        const auto i = static_cast<std::int32_t>(slot / rings);
        const auto j = static_cast<std::int32_t>(slot % rings);
        if (j < mesh.n_high) {
            // A side cell: its four corners, computed once.
            const column_geometry& left = cache.column(mesh, i);
            const vertex a = vertex_at(mesh, left, j), c = vertex_at(mesh, left, j + 1);
            const column_geometry& right = cache.column(mesh, i + 1 == mesh.n_circum ? 0 : i + 1);
            const vertex b = vertex_at(mesh, right, j), d = vertex_at(mesh, right, j + 1);
            put_triangle(out, a, b, c);
            put_triangle(out, c, b, d);
            continue;
        }
        slot_triangles(mesh, slot, triangles);
        for (const triangle_indices& t : triangles)
            put_triangle(out, solid_vertex(mesh, t.a, cache), solid_vertex(mesh, t.b, cache),
                         solid_vertex(mesh, t.c, cache));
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
    output_section slots = {slot_count(mesh), slots_per_piece,
                            [&](std::uint64_t first, std::uint64_t last, output_buffer& out) {
                                format_slots(mesh, first, last, out);
                            }};
    write_mesh_file(output_name, "wb", {header, slots}, options);
}
