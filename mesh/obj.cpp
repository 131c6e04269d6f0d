// Wavefront OBJ: a comment line, one "v x y z" line per vertex in index
// order, then one "f a b c" line per triangle (indices from 1).
// Coordinates are the shortest text that reads back to the same double.
#include <charconv>
#include <vector>

#include "fieldio/report.h"
#include "mesh/mesh.h"
#include "mesh/output_buffer.h"
#include "mesh/solid.h"

namespace {

constexpr std::string_view obj_header = "# Bumpy cylinder from a heightfield, written by zeb\n";

// Each number needs at most 24 characters (shortest round-trip double) or
// 20 (a 64-bit index); a line is well under the buffer's 1024-byte margin.
char* put_number(char* p, double value) { return std::to_chars(p, p + 32, value).ptr; }
char* put_number(char* p, std::uint64_t value) { return std::to_chars(p, p + 32, value).ptr; }

void put_vertex_line(output_buffer& out, const vertex& v) {
    char line[128] = "v ";
    char* p = put_number(line + 2, v.x);
    *p++ = ' ';
    p = put_number(p, v.y);
    *p++ = ' ';
    p = put_number(p, v.z);
    *p++ = '\n';
    out.make_room();
    out.append(line, static_cast<std::size_t>(p - line));
}

void put_face_line(output_buffer& out, const triangle_indices& t) {
    char line[128] = "f ";
    char* p = put_number(line + 2, t.a + 1);
    *p++ = ' ';
    p = put_number(p, t.b + 1);
    *p++ = ' ';
    p = put_number(p, t.c + 1);
    *p++ = '\n';
    out.make_room();
    out.append(line, static_cast<std::size_t>(p - line));
}

}  // namespace

void write_obj(const cylinder_mesh& mesh, const char* output_name) {
    file_ptr file = create_output(output_name, "w");
    output_buffer out{file.get()};
    out.append(obj_header);

    for_each_solid_vertex(mesh, [&](const vertex& v) { put_vertex_line(out, v); });

    std::vector<triangle_indices> triangles;
    for (std::int32_t i = 0; i < mesh.n_circum; ++i) {
        column_triangles(mesh, i, triangles);
        for (const triangle_indices& t : triangles) put_face_line(out, t);
    }
    out.flush();
    finish_output(file);
}
