// The triangle files: the raw triangle file and the POV-Ray include file,
// one line per triangle with its three vertices in full, every number as
// "%1.5g". Cells are written column by column, each from the bottom ring
// to the top.
#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "fieldio/report.h"
#include "mesh/format_g5.h"
#include "mesh/mesh.h"
#include "mesh/output_buffer.h"
#include "mesh/parallel_writer.h"

namespace {

// Cells per piece: about 700 kB of text.
constexpr std::uint64_t cells_per_piece = 4096;

// Text of one number, or of one vertex: "x<sep>y<sep>z".
struct short_text {
    char text[64];
    std::size_t length;
};

short_text number_text(double value) {
    short_text t;  // no zeroing: only the first `length` bytes are used
    t.length = static_cast<std::size_t>(format_g5(value, t.text) - t.text);
    return t;
}

// z is the same for every vertex of a ring, so its text is made once per
// ring and piece.
short_text format_vertex(const cylinder_mesh& mesh, const column_geometry& g, std::int32_t k, const short_text& z,
                         char separator) {
    const double radius = vertex_radius(mesh, g, k);
    short_text v;
    char* p = format_g5(g.cosine * radius, v.text);
    *p++ = separator;
    p = format_g5(g.sine * radius, p);
    *p++ = separator;
    std::memcpy(p, z.text, z.length);
    v.length = static_cast<std::size_t>(p + z.length - v.text);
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

void append_triangle(output_buffer& out, const line_format& format, const short_text& first, const short_text& second,
                     const short_text& third) {
    out.make_room();
    out.append(format.before_first);
    out.append(first.text, first.length);
    out.append(format.between);
    out.append(second.text, second.length);
    out.append(format.between);
    out.append(third.text, third.length);
    out.append(format.after_last);
}

// Cells [first, last) in file order: column by column, each from the
// bottom ring up; cell (i, j) is number i * n_high + j.
void format_cells(const cylinder_mesh& mesh, const line_format& format, std::uint64_t first, std::uint64_t last,
                  output_buffer& out) {
    const auto rings = static_cast<std::uint64_t>(mesh.n_high);
    // The rings this piece touches: all of them once it spans a column.
    const bool one_column = first / rings == (last - 1) / rings;
    const std::int32_t low = one_column ? static_cast<std::int32_t>(first % rings) : 0;
    const std::int32_t high = one_column ? static_cast<std::int32_t>((last - 1) % rings) + 1 : mesh.n_high;
    std::vector<short_text> z_texts;
    for (std::int32_t k = low; k <= high; ++k) z_texts.push_back(number_text(z_of(mesh, k)));
    const auto z_text = [&](std::int32_t k) -> const short_text& { return z_texts[static_cast<std::size_t>(k - low)]; };

    for (std::uint64_t cell = first; cell < last;) {
        const auto i = static_cast<std::int32_t>(cell / rings);
        const auto j0 = static_cast<std::int32_t>(cell % rings);
        const auto j1 = static_cast<std::int32_t>(std::min<std::uint64_t>(rings, j0 + (last - cell)));
        const column_geometry left = column_at(mesh, i);
        const column_geometry right = column_at(mesh, i + 1);
        // The upper corners of one cell are the lower corners of the next,
        // so each ring's two vertices are formatted once per column.
        short_text a = format_vertex(mesh, left, j0, z_text(j0), format.separator);
        short_text b = format_vertex(mesh, right, j0, z_text(j0), format.separator);
        for (std::int32_t j = j0; j < j1; ++j) {
            const short_text c = format_vertex(mesh, left, j + 1, z_text(j + 1), format.separator);
            const short_text d = format_vertex(mesh, right, j + 1, z_text(j + 1), format.separator);
            append_triangle(out, format, a, b, c);
            append_triangle(out, format, c, b, d);
            a = c;
            b = d;
        }
        cell += static_cast<std::uint64_t>(j1 - j0);
    }
}

}  // namespace

void write_triangle_text(const cylinder_mesh& mesh, mesh_kind kind, const char* output_name, const output_options& options) {
    const line_format& format = kind == KIND_RAW ? raw_format : pov_format;
    // Without cells nothing may be sampled: the field may even be empty.
    const bool has_cells = mesh.n_circum >= 1 && mesh.n_high >= 1;
    const std::uint64_t cells =
        has_cells ? static_cast<std::uint64_t>(mesh.n_circum) * static_cast<std::uint64_t>(mesh.n_high) : 0;
    write_mesh_file(output_name, "w",
                    {text_section(std::string(format.header)),
                     {cells, cells_per_piece,
                      [&](std::uint64_t first, std::uint64_t last, output_buffer& out) {
                          format_cells(mesh, format, first, last, out);
                      }}},
                    options);
}
