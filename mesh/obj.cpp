// Wavefront OBJ: a comment line, one "v x y z" line per vertex in index
// order, then one "f a b c" line per triangle (indices from 1).
// Coordinates are the shortest text that reads back to the same double.
#include <charconv>
#include <vector>

#include "mesh/mesh.h"
#include "mesh/parallel_writer.h"
#include "mesh/solid.h"

namespace {

constexpr std::string_view obj_header = "# Bumpy cylinder from a heightfield, written by zeb\n";

// Vertices (about 60 bytes each) and slots (one or three faces) per piece.
constexpr std::uint64_t vertices_per_piece = 16384;
constexpr std::uint64_t slots_per_piece = 16384;

// Each number needs at most 24 characters (shortest round-trip double) or
// 20 (a 64-bit index); a line is well under the buffer's 1024-byte margin.
constexpr std::size_t longest_coordinate = 24, longest_index = 20;
constexpr std::size_t longest_line(std::size_t longest_number) { return 2 + 3 * longest_number + 3; }
char* put_number(char* p, double value) { return std::to_chars(p, p + 32, value).ptr; }
char* put_number(char* p, std::uint64_t value) { return std::to_chars(p, p + 32, value).ptr; }

template <typename Number>
void put_line(output_buffer& out, char tag, Number a, Number b, Number c) {
    char line[128] = {tag, ' '};
    char* p = put_number(line + 2, a);
    *p++ = ' ';
    p = put_number(p, b);
    *p++ = ' ';
    p = put_number(p, c);
    *p++ = '\n';
    out.make_room();
    out.append(line, static_cast<std::size_t>(p - line));
}

}  // namespace

void write_obj(const cylinder_mesh& mesh, const char* output_name, const output_options& options) {
    const solid_counts counts = count_solid(mesh);
    output_section vertices = {counts.vertices, vertices_per_piece,
                               [&](std::uint64_t first, std::uint64_t last, output_buffer& out) {
                                   for_each_vertex(mesh, first, last,
                                                   [&](const vertex& p) { put_line(out, 'v', p.x, p.y, p.z); });
                               },
                               longest_line(longest_coordinate)};
    output_section faces = {slot_count(mesh), slots_per_piece,
                            [&](std::uint64_t first, std::uint64_t last, output_buffer& out) {
                                for_each_triangle(mesh, first, last, [&](const triangle_indices& t) {
                                    put_line(out, 'f', t.a + 1, t.b + 1, t.c + 1);
                                });
                            },
                            static_cast<std::size_t>(most_slot_triangles(mesh)) * longest_line(longest_index)};
    write_mesh_file(output_name, "w", {text_section(std::string(obj_header)), vertices, faces}, options);
}
