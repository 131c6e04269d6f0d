// POV-Ray's indexed mesh2 object: one shared vertex per grid point, a
// normal per vertex (the normalised sum of the normals of the faces around
// it, each weighted by its angle there) so that POV-Ray shades the surface
// smoothly, and the faces as
// vertex indices. The include file declares the whole object as Zeb_Mesh.
//
// The closing column is column 0 itself, so the normals agree across the
// seam. Vertices come before faces, so the vertex columns are computed in
// two passes (positions, then normals from each column's neighbours)
// instead of holding the mesh.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <string>
#include <vector>

#include "mesh/format_g5.h"
#include "mesh/mesh.h"
#include "mesh/output_buffer.h"
#include "mesh/parallel_writer.h"

namespace {

constexpr std::string_view mesh2_header =
    "/* Include file for POV-Ray : cylinder from heightfield */\n"
    "#declare Zeb_Mesh = mesh2 {\n";

std::int32_t rings(const cylinder_mesh& mesh) { return mesh.n_high + 1; }

// Vertices and normals per piece (about 30 bytes each), and cells (two
// faces) per piece.
constexpr std::uint64_t vectors_per_piece = 32768;
constexpr std::uint64_t cells_per_piece = 16384;

// The positions of rings [low, high] of vertex column m (taken round the
// circumference).
struct column_span {
    std::int32_t low = 0;
    std::vector<vertex> vertices;
    bool present = true;  // false beyond an arc's cut edges

    void compute(const cylinder_mesh& mesh, std::int32_t m, std::int32_t first_ring, std::int32_t last_ring) {
        low = first_ring;
        vertices.clear();
        present = full_turn(mesh) || (m >= 0 && m <= mesh.n_circum);
        if (!present) return;
        const column_geometry g = column_at(mesh, full_turn(mesh) ? wrapped_column(mesh, m) : m);
        for (std::int32_t k = first_ring; k <= last_ring; ++k) vertices.push_back(vertex_at(mesh, g, k));
    }
    const vertex& operator[](std::int32_t k) const { return vertices[static_cast<std::size_t>(k - low)]; }
};

vertex minus(const vertex& a, const vertex& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
double dot(const vertex& a, const vertex& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
double length(const vertex& a) { return std::sqrt(dot(a, a)); }

// The unit normal of triangle a b c (right-hand rule), weighted by the
// triangle's angle at `corner`, one of its vertices: the two triangles of a
// split cell then count, at a shared corner, as much as the one triangle
// that holds a cell's whole corner, and the normals come out symmetric.
// Triangles without area add nothing.
void add_face(vertex& sum, const vertex& a, const vertex& b, const vertex& c, const vertex& corner) {
    const vertex n = triangle_normal(a, b, c);
    if (n.x == 0.0 && n.y == 0.0 && n.z == 0.0) return;
    // The two other vertices, seen from the corner.
    const vertex& p = &corner == &a ? b : a;
    const vertex& q = &corner == &c ? b : c;
    const vertex e = minus(p, corner), f = minus(q, corner);
    const double cosine = dot(e, f) / (length(e) * length(f));
    const double angle = std::acos(std::clamp(cosine, -1.0, 1.0));
    sum.x += angle * n.x;
    sum.y += angle * n.y;
    sum.z += angle * n.z;
}

// The normal of vertex (m, k) from the faces of the up to four cells
// around it; left, here and right are the vertex columns m - 1, m, m + 1.
vertex vertex_normal(const cylinder_mesh& mesh, const column_span& left, const column_span& here,
                     const column_span& right, std::int32_t k, const column_geometry& g) {
    vertex sum{0.0, 0.0, 0.0};
    const std::int32_t ring = k;
    const vertex& v = here[ring];
    // An arc's edge columns have cells on one side only.
    if (k < mesh.n_high) {
        if (right.present) add_face(sum, v, right[ring], here[ring + 1], v);  // cell (m, k): A B C
        if (left.present) {
            add_face(sum, left[ring], v, left[ring + 1], v);                  // cell (m - 1, k): A B C
            add_face(sum, left[ring + 1], v, here[ring + 1], v);              // and C B D
        }
    }
    if (k > 0) {
        if (right.present) {
            add_face(sum, here[ring - 1], right[ring - 1], v, v);             // cell (m, k - 1): A B C
            add_face(sum, v, right[ring - 1], right[ring], v);                // and C B D
        }
        if (left.present) add_face(sum, left[ring], here[ring - 1], v, v);    // cell (m - 1, k - 1): C B D
    }
    const double sum_length = length(sum);
    // Faces without area all round: the radial direction.
    if (!(sum_length > 0.0)) return oriented(mesh, g.cosine, g.sine, 0.0);
    // The faces are taken in the unmirrored order; a mirrored mesh's run
    // the other way round, so its normals turn.
    const vertex unit{sum.x / sum_length, sum.y / sum_length, sum.z / sum_length};
    if (!mesh.mirror) return unit;
    return {0.0 - unit.x, 0.0 - unit.y, 0.0 - unit.z};
}

// ",\n<x,y,z>": the list separator stands before every element but the
// first, which follows the count.
void put_vector(output_buffer& out, const vertex& v) {
    char text[96];
    char* p = text;
    *p++ = ',';
    *p++ = '\n';
    *p++ = '<';
    p = format_g5(v.x, p);
    *p++ = ',';
    p = format_g5(v.y, p);
    *p++ = ',';
    p = format_g5(v.z, p);
    *p++ = '>';
    out.make_room();
    out.append(text, static_cast<std::size_t>(p - text));
}

// A 64-bit index takes at most 20 digits.
char* put_index(char* p, std::uint64_t value) { return std::to_chars(p, p + 24, value).ptr; }

void put_indices(output_buffer& out, std::uint64_t a, std::uint64_t b, std::uint64_t c) {
    char text[96] = ",\n<";
    char* p = put_index(text + 3, a);
    *p++ = ',';
    p = put_index(p, b);
    *p++ = ',';
    p = put_index(p, c);
    *p++ = '>';
    out.make_room();
    out.append(text, static_cast<std::size_t>(p - text));
}

// Faces of cells [first, last) as vertex indices, cell (i, j) being
// number i * n_high + j: A B C and C B D.
void format_faces(const cylinder_mesh& mesh, std::uint64_t first, std::uint64_t last, output_buffer& out) {
    const auto cells_high = static_cast<std::uint64_t>(mesh.n_high);
    for (std::uint64_t cell = first; cell < last; ++cell) {
        const auto i = static_cast<std::int32_t>(cell / cells_high), j = static_cast<std::int32_t>(cell % cells_high);
        const std::uint64_t a = grid_index(mesh, i, j), b = grid_index(mesh, next_column(mesh, i), j);
        if (mesh.mirror) {
            put_indices(out, a, a + 1, b);
            put_indices(out, a + 1, b + 1, b);
        } else {
            put_indices(out, a, b, a + 1);
            put_indices(out, a + 1, b, b + 1);
        }
    }
}

void format_vertices(const cylinder_mesh& mesh, std::uint64_t first, std::uint64_t last, output_buffer& out) {
    const auto ring_count = static_cast<std::uint64_t>(rings(mesh));
    column_geometry g{};
    std::int32_t column = -1;
    for (std::uint64_t v = first; v < last; ++v) {
        const auto m = static_cast<std::int32_t>(v / ring_count);
        if (m != column) g = column_at(mesh, column = m);
        put_vector(out, vertex_at(mesh, g, static_cast<std::int32_t>(v % ring_count)));
    }
}

// Normals of vertices [first, last), column by column, each from the
// positions of its neighbours one ring and one column away.
void format_normals(const cylinder_mesh& mesh, std::uint64_t first, std::uint64_t last, output_buffer& out) {
    const auto ring_count = static_cast<std::uint64_t>(rings(mesh));
    column_span left, here, right;
    for (std::uint64_t v = first; v < last;) {
        const auto m = static_cast<std::int32_t>(v / ring_count);
        const auto k0 = static_cast<std::int32_t>(v % ring_count);
        const auto k1 = static_cast<std::int32_t>(std::min<std::uint64_t>(ring_count, k0 + (last - v)));
        const std::int32_t low = std::max(k0 - 1, 0), high = std::min(k1, mesh.n_high);
        left.compute(mesh, m - 1, low, high);
        here.compute(mesh, m, low, high);
        right.compute(mesh, m + 1, low, high);
        const column_geometry g = column_at(mesh, m);
        for (std::int32_t k = k0; k < k1; ++k) put_vector(out, vertex_normal(mesh, left, here, right, k, g));
        v += static_cast<std::uint64_t>(k1 - k0);
    }
}

}  // namespace

void write_mesh2(const cylinder_mesh& mesh, const char* output_name, const output_options& options) {
    const std::uint64_t vertices = static_cast<std::uint64_t>(vertex_columns(mesh)) * static_cast<std::uint64_t>(rings(mesh));
    const std::uint64_t cells = static_cast<std::uint64_t>(mesh.n_circum) * static_cast<std::uint64_t>(mesh.n_high);
    const auto block_start = [](std::string_view name, std::uint64_t count) {
        return text_section(std::string(name) + " { " + std::to_string(count));
    };
    const auto range = [&](std::uint64_t count, std::uint64_t per_piece, auto format, std::size_t item_bytes) {
        return output_section{count, per_piece,
                              [&mesh, format](std::uint64_t first, std::uint64_t last, output_buffer& out) {
                                  format(mesh, first, last, out);
                              },
                              item_bytes};
    };
    // ",\n<x,y,z>" with numbers of at most 12 characters; two faces a cell,
    // ",\n<a,b,c>" with indices of at most 20 digits.
    constexpr std::size_t vector_bytes = 3 + 3 * 12 + 2 + 1, cell_bytes = 2 * (3 + 3 * 20 + 2 + 1);
    const std::string block_end = "\n}\n";
    write_mesh_file(output_name, "w",
                    {text_section(std::string(mesh2_header)),
                     block_start("vertex_vectors", vertices), range(vertices, vectors_per_piece, format_vertices, vector_bytes),
                     text_section(block_end),
                     block_start("normal_vectors", vertices), range(vertices, vectors_per_piece, format_normals, vector_bytes),
                     text_section(block_end),
                     block_start("face_indices", 2 * cells), range(cells, cells_per_piece, format_faces, cell_bytes),
                     text_section(block_end),
                     block_start("normal_indices", 2 * cells), range(cells, cells_per_piece, format_faces, cell_bytes),
                     text_section(block_end + "}\n")},
                    options);
}
