// Binary little-endian PLY 1.0: a text header with the counts, the vertices
// as float32 x, y, z in index order, then each triangle as a count byte (3)
// and three int32 vertex indices.
#include <string>
#include <vector>

#include "mesh/little_endian.h"
#include "mesh/mesh.h"
#include "mesh/parallel_writer.h"
#include "mesh/solid.h"

namespace {

// Vertices (12 bytes each) and slots (one or three faces of 13) per piece.
constexpr std::uint64_t vertices_per_piece = 65536;
constexpr std::uint64_t slots_per_piece = 32768;

std::string ply_header(const solid_counts& counts) {
    return "ply\n"
           "format binary_little_endian 1.0\n"
           "comment Bumpy cylinder from a heightfield, written by zeb\n"
           "element vertex " + std::to_string(counts.vertices) + "\n"
           "property float x\n"
           "property float y\n"
           "property float z\n"
           "element face " + std::to_string(counts.triangles) + "\n"
           "property list uchar int vertex_indices\n"
           "end_header\n";
}

}  // namespace

void write_ply(const cylinder_mesh& mesh, const char* output_name, const output_options& options) {
    const solid_counts counts = count_solid(mesh);
    output_section vertices = {counts.vertices, vertices_per_piece,
                               [&](std::uint64_t first, std::uint64_t last, output_buffer& out) {
                                   for_each_vertex(mesh, first, last, [&](const vertex& p) {
                                       out.make_room(12);
                                       put_f32_vertex(out, p);
                                   });
                               },
                               12};
    output_section faces = {slot_count(mesh), slots_per_piece,
                            [&](std::uint64_t first, std::uint64_t last, output_buffer& out) {
                                for_each_triangle(mesh, first, last, [&](const triangle_indices& t) {
                                    out.make_room(13);
                                    const unsigned char three = 3;
                                    out.append(&three, 1);
                                    // The driver refuses meshes whose indices do not fit an int.
                                    put_u32(out, static_cast<std::uint32_t>(t.a));
                                    put_u32(out, static_cast<std::uint32_t>(t.b));
                                    put_u32(out, static_cast<std::uint32_t>(t.c));
                                });
                            },
                            static_cast<std::size_t>(most_slot_triangles(mesh)) * 13};
    write_mesh_file(output_name, "wb", {text_section(ply_header(counts)), vertices, faces}, options);
}
