#include "mesh/cylinder.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string_view>
#include <vector>

#include "driver/params.h"
#include "fieldio/report.h"
#include "mesh/format_g5.h"

namespace {

// The full turn as the format has always used it: a fifteen-digit value that
// lies above the double nearest to 2 pi, so the closing column's y prints as
// 3.3078e-15 and not 0.
constexpr double full_turn = 6.28318530717959;

double angle_of(int m) { return m * full_turn / zeb::n_circum; }

// Heightfield column of vertex column m; the closing column wraps to 0.
// Truncation in double precision.
std::size_t column_of(int m) {
    const auto c = static_cast<std::size_t>((m % zeb::n_circum) * zeb::x_step);
    return c < zeb::xsize ? c : zeb::xsize - 1;
}

// Heightfield row of vertex ring k; the top ring wraps to row 0.
std::size_t row_of(int k) {
    const auto r = static_cast<std::size_t>((k % zeb::n_high) * zeb::y_step);
    return r < zeb::ysize ? r : zeb::ysize - 1;
}

double radius_at(std::size_t column, std::size_t row) {
    const double sample = zeb::heightfield[row * zeb::xsize + column];
    return zeb::rad_range * sample + zeb::rad1;
}

double z_of(int k) { return k * zeb::height / zeb::n_high; }

vertex corner(int m, int k) {
    const double radius = radius_at(column_of(m), row_of(k));
    const double angle = angle_of(m);
    return {std::cos(angle) * radius, std::sin(angle) * radius, z_of(k)};
}

// What one vertex column contributes to its corners: the angle's cosine and
// sine and the heightfield column. The same doubles as corner() computes.
struct column_geometry {
    double cosine, sine;
    std::size_t column;
};

column_geometry geometry_of(int m) {
    const double angle = angle_of(m);
    return {std::cos(angle), std::sin(angle), column_of(m)};
}

// Text of one vertex: "x<sep>y<sep>z".
struct vertex_text {
    char text[64];
    std::size_t length;
};

vertex_text format_vertex(const column_geometry& g, std::size_t row, double z, char separator) {
    const double radius = radius_at(g.column, row);
    vertex_text v;  // no zeroing: only the first `length` bytes are used
    char* p = format_g5(g.cosine * radius, v.text);
    *p++ = separator;
    p = format_g5(g.sine * radius, p);
    *p++ = separator;
    p = format_g5(z, p);
    v.length = static_cast<std::size_t>(p - v.text);
    return v;
}

// The triangle lines of both output kinds: a prefix, the three vertices
// with their separators, and a suffix.
// String views, so the inner loop never measures them.
struct line_format {
    std::string_view header;
    std::string_view before_first;
    std::string_view between;  // between two vertices
    std::string_view after_last;
    char separator;       // between the coordinates of a vertex
};

constexpr line_format raw_format = {"ZEB\n", "", " ", "\n", ' '};
constexpr line_format pov_format = {"/* Include file for POV-Ray : cylinder from heightfield */\n", "triangle{<", ">,<",
                                    ">}\n", ','};

// Output through one large buffer written with fwrite; every write checked.
struct output_buffer {
    FILE* file;
    std::vector<char> bytes = std::vector<char>(1 << 20);
    std::size_t used = 0;

    void flush() {
        if (used != 0 && std::fwrite(bytes.data(), 1, used, file) != used)
            fail_with_errno("Could not write output file ");
        used = 0;
    }
    void append(const char* text, std::size_t length) {
        std::memcpy(bytes.data() + used, text, length);
        used += length;
    }
    void append(std::string_view text) { append(text.data(), text.size()); }
    void make_room() {
        if (bytes.size() - used < 1024) flush();
    }
};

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

void cell_vertices(int i, int j, vertex& a, vertex& b, vertex& c, vertex& d) {
    a = corner(i, j);
    b = corner(i + 1, j);
    c = corner(i, j + 1);
    d = corner(i + 1, j + 1);
}

int write_cylinder(const char* output_name) {
    file_ptr file = create_output(output_name, "w");
    const line_format& format = zeb::raw_output == 1 ? raw_format : pov_format;
    output_buffer out{file.get()};
    out.append(format.header);

    // Without rings there are no cells, and nothing may be sampled: the
    // field may even be empty.
    const int columns = zeb::n_high >= 1 ? zeb::n_circum : 0;
    for (int i = 0; i < columns; ++i) {
        const column_geometry left = geometry_of(i);
        const column_geometry right = geometry_of(i + 1);
        // The upper corners of one cell are the lower corners of the next,
        // so each ring's two vertices are formatted once per column.
        vertex_text a = format_vertex(left, row_of(0), z_of(0), format.separator);
        vertex_text b = format_vertex(right, row_of(0), z_of(0), format.separator);
        for (int j = 0; j < zeb::n_high; ++j) {
            const std::size_t row = row_of(j + 1);
            const double z = z_of(j + 1);
            const vertex_text c = format_vertex(left, row, z, format.separator);
            const vertex_text d = format_vertex(right, row, z, format.separator);
            append_triangle(out, format, a, b, c);
            append_triangle(out, format, c, b, d);
            a = c;
            b = d;
        }
    }
    out.flush();
    finish_output(file);
    return 0;
}
