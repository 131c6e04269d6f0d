// The triangle files: the raw triangle file and the POV-Ray include file,
// one line per triangle with its three vertices in full, every number as
// "%1.5g". Cells are written column by column, each from the bottom ring
// to the top.
#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "mesh/coordinate_texts.h"
#include "mesh/format_g5.h"
#include "mesh/mesh.h"
#include "mesh/output_buffer.h"
#include "mesh/parallel_writer.h"

namespace zeb {

namespace {

// About 6144 cells to a piece (a megabyte of text), made of whole columns
// where columns are shorter: each piece formats the vertices of one column
// more than it writes cells of, so longer pieces repeat less.
constexpr std::uint64_t cells_per_piece = 6144;

std::uint64_t piece_cells(std::int32_t n_high) {
    if (n_high < 1) return cells_per_piece;  // no cells at all
    const auto rings = static_cast<std::uint64_t>(n_high);
    return rings <= cells_per_piece ? cells_per_piece / rings * rings : cells_per_piece;
}

// Text of one number, or of one vertex: "x<sep>y<sep>z". A number takes at
// most 12 characters ("-1.2345e-100"), a vertex 38; the rest is room for
// the fixed-size copies below.
constexpr std::size_t longest_vertex = 38;
struct short_text {
    char text[47];
    unsigned char length;
};

short_text number_text(double value) {
    short_text t;  // no zeroing: only the first `length` bytes are used
    t.length = static_cast<unsigned char>(format_g5(value, t.text) - t.text);
    return t;
}

// Texts copied whole: a fixed-size copy compiles to a few moves where a
// copy of the exact length would call memcpy. The buffers copied into
// always have the room.
void copy_number(char* to, const char* from) { std::memcpy(to, from, 16); }
void copy_vertex(char* to, const char* from) { std::memcpy(to, from, sizeof(short_text::text)); }

// The ring's z has the same text for every vertex of the ring: it is
// formatted once per piece and copied, in the third place, or in the
// second where y is up (the vertex then holds the ring's z as its y). The
// radial coordinates repeat up a column, as many as the field has sample
// values, and are formatted once each while they stay in their tables
// (one a coordinate: a column's values of the two never meet).
struct radial_texts {
    recent_texts<g5_text> first, second;
};

short_text format_vertex(const vertex& v, const short_text& z, char separator, bool up_y, radial_texts& radial) {
    short_text t;
    char* p = radial.first.put(t.text, v.x);
    *p++ = separator;
    if (up_y) {
        copy_number(p, z.text);
        p += z.length;
        *p++ = separator;
        p = radial.second.put(p, v.z);
        t.length = static_cast<unsigned char>(p - t.text);
        return t;
    }
    p = radial.second.put(p, v.y);
    *p++ = separator;
    copy_number(p, z.text);
    t.length = static_cast<unsigned char>(p + z.length - t.text);
    return t;
}

// A fixed piece of a line, padded to 16 bytes so that it can be copied
// whole.
struct line_part {
    char text[16] = {};
    std::size_t length = 0;

    // A part longer than the padding does not compile.
    consteval line_part(std::string_view part) : length(part.size()) {
        if (part.size() > sizeof text) throw "a line part takes at most 16 characters";
        for (std::size_t i = 0; i < part.size(); ++i) text[i] = part[i];
    }
};

// The triangle lines of both kinds: a prefix, the three vertices with
// their separators, and a suffix.
struct line_format {
    std::string_view header;
    line_part before_first;
    line_part between;  // between two vertices
    line_part after_last;
    char separator;  // between the coordinates of a vertex
};

// The longest line of a format.
constexpr std::size_t longest_line(const line_format& f) {
    return f.before_first.length + 3 * longest_vertex + 2 * f.between.length + f.after_last.length;
}

constexpr line_format raw_format = {"ZEB\n", {""}, {" "}, {"\n"}, ' '};
constexpr line_format pov_format = {
    "/* Include file for POV-Ray : cylinder from heightfield */\n", {"triangle{<"}, {">,<"}, {">}\n"}, ','};

// Appends one part of a line with a fixed-size copy; the caller has made
// room for the whole line and the copy's overhang.
char* put_part(char* p, const line_part& part) {
    std::memcpy(p, part.text, sizeof part.text);
    return p + part.length;
}

char* put_vertex(char* p, const short_text& v) {
    copy_vertex(p, v.text);
    return p + v.length;
}

void append_triangle(output_buffer& out, const line_format& format, const short_text& first, const short_text& second,
                     const short_text& third) {
    out.make_room();
    char* const start = out.data() + out.used;
    char* p = put_part(start, format.before_first);
    p = put_vertex(p, first);
    p = put_part(p, format.between);
    p = put_vertex(p, second);
    p = put_part(p, format.between);
    p = put_vertex(p, third);
    p = put_part(p, format.after_last);
    out.used += static_cast<std::size_t>(p - start);
}

// Cells [first, last) in file order: column by column, each from the
// bottom ring up; cell (i, j) is number i * n_high + j.
void format_cells(const cylinder_mesh& mesh, const line_format& format, std::uint64_t first, std::uint64_t last,
                  output_buffer& out) {
    const auto rings = static_cast<std::uint64_t>(mesh.n_high);
    const ring_table ring = rings_of_items(mesh, first, last, rings);
    std::vector<short_text> z_texts;
    for (const ring_geometry& r : ring.rings) z_texts.push_back(number_text(r.z));
    radial_texts radial;

    // Vertex texts of rings [from, to] of vertex column m.
    const auto fill = [&](column_values<short_text>& c, std::int32_t m, std::int32_t from, std::int32_t to) {
        const column_geometry g = column_at(mesh, m);
        c.fill(m, from, to, [&](std::int32_t k) {
            return format_vertex(vertex_on_ring(mesh, g, k, ring[k]), z_texts[static_cast<std::size_t>(k - ring.low)],
                                 format.separator, mesh.up_y, radial);
        });
    };

    // A column's right-hand vertices are the next column's left-hand ones.
    column_values<short_text> left, right;
    left.values.reserve(z_texts.size());
    right.values.reserve(z_texts.size());
    for (std::uint64_t cell = first; cell < last;) {
        const auto i = static_cast<std::int32_t>(cell / rings);
        const auto j0 = static_cast<std::int32_t>(cell % rings);
        const auto j1 = static_cast<std::int32_t>(std::min<std::uint64_t>(rings, j0 + (last - cell)));
        if (!left.holds(i, j0, j1)) fill(left, i, j0, j1);
        fill(right, i + 1, j0, j1);
        for (std::int32_t j = j0; j < j1; ++j) {
            const short_text &a = left[j], &b = right[j], &c = left[j + 1], &d = right[j + 1];
            put_cell_triangles(mesh, a, b, c, d, [&](const short_text& p, const short_text& q, const short_text& r) {
                append_triangle(out, format, p, q, r);
            });
        }
        std::swap(left, right);
        cell += static_cast<std::uint64_t>(j1 - j0);
    }
}

}  // namespace

void write_triangle_text(const cylinder_mesh& mesh, mesh_kind kind, const char* output_name,
                         const output_options& options) {
    const line_format& format = kind == KIND_RAW ? raw_format : pov_format;
    // Without cells nothing may be sampled: the field may even be empty.
    const bool has_cells = mesh.n_circum >= 1 && mesh.n_high >= 1;
    const std::uint64_t cells =
        has_cells ? static_cast<std::uint64_t>(mesh.n_circum) * static_cast<std::uint64_t>(mesh.n_high) : 0;
    write_mesh_file(output_name, "w",
                    {text_section(std::string(format.header)),
                     {cells, piece_cells(mesh.n_high),
                      [&](std::uint64_t first, std::uint64_t last, output_buffer& out) {
                          format_cells(mesh, format, first, last, out);
                      },
                      2 * longest_line(format)}},
                    options);
}

}  // namespace zeb
