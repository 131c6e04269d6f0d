// The triangle files: the raw triangle file and the POV-Ray include file,
// one line per triangle with its three vertices in full, every number as
// "%1.5g". Cells are written column by column, each from the bottom ring
// to the top.
#include <string_view>

#include "fieldio/report.h"
#include "mesh/format_g5.h"
#include "mesh/mesh.h"
#include "mesh/output_buffer.h"

namespace {

// Text of one vertex: "x<sep>y<sep>z".
struct vertex_text {
    char text[64];
    std::size_t length;
};

vertex_text format_vertex(const cylinder_mesh& mesh, const column_geometry& g, std::int32_t k, double z,
                          char separator) {
    const double radius = vertex_radius(mesh, g, k);
    vertex_text v;  // no zeroing: only the first `length` bytes are used
    char* p = format_g5(g.cosine * radius, v.text);
    *p++ = separator;
    p = format_g5(g.sine * radius, p);
    *p++ = separator;
    p = format_g5(z, p);
    v.length = static_cast<std::size_t>(p - v.text);
    return v;
}

// The triangle lines of both kinds: a prefix, the three vertices with
// their separators, and a suffix. String views, so the inner loop never
// measures them.
struct line_format {
    std::string_view header;
    std::string_view before_first;
    std::string_view between;  // between two vertices
    std::string_view after_last;
    char separator;  // between the coordinates of a vertex
};

constexpr line_format raw_format = {"ZEB\n", "", " ", "\n", ' '};
constexpr line_format pov_format = {"/* Include file for POV-Ray : cylinder from heightfield */\n", "triangle{<", ">,<",
                                    ">}\n", ','};

void append_triangle(output_buffer& out, const line_format& format, const vertex_text& first, const vertex_text& second,
                     const vertex_text& third) {
    out.make_room();
    out.append(format.before_first);
    out.append(first.text, first.length);
    out.append(format.between);
    out.append(second.text, second.length);
    out.append(format.between);
    out.append(third.text, third.length);
    out.append(format.after_last);
}

}  // namespace

void write_triangle_text(const cylinder_mesh& mesh, mesh_kind kind, const char* output_name) {
    file_ptr file = create_output(output_name, "w");
    const line_format& format = kind == KIND_RAW ? raw_format : pov_format;
    output_buffer out{file.get()};
    out.append(format.header);

    // Without rings there are no cells, and nothing may be sampled: the
    // field may even be empty.
    const std::int32_t columns = mesh.n_high >= 1 ? mesh.n_circum : 0;
    for (std::int32_t i = 0; i < columns; ++i) {
        const column_geometry left = column_at(mesh, i);
        const column_geometry right = column_at(mesh, i + 1);
        // The upper corners of one cell are the lower corners of the next,
        // so each ring's two vertices are formatted once per column.
        vertex_text a = format_vertex(mesh, left, 0, z_of(mesh, 0), format.separator);
        vertex_text b = format_vertex(mesh, right, 0, z_of(mesh, 0), format.separator);
        for (std::int32_t j = 0; j < mesh.n_high; ++j) {
            const double z = z_of(mesh, j + 1);
            const vertex_text c = format_vertex(mesh, left, j + 1, z, format.separator);
            const vertex_text d = format_vertex(mesh, right, j + 1, z, format.separator);
            append_triangle(out, format, a, b, c);
            append_triangle(out, format, c, b, d);
            a = c;
            b = d;
        }
    }
    out.flush();
    finish_output(file);
}
