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
#include <vector>

#include "fieldio/report.h"
#include "mesh/format_g5.h"
#include "mesh/mesh.h"
#include "mesh/output_buffer.h"

namespace {

constexpr std::string_view mesh2_header =
    "/* Include file for POV-Ray : cylinder from heightfield */\n"
    "#declare Zeb_Mesh = mesh2 {\n";

std::int32_t rings(const cylinder_mesh& mesh) { return mesh.n_high + 1; }

void vertex_column(const cylinder_mesh& mesh, std::int32_t m, std::vector<vertex>& out) {
    out.clear();
    const column_geometry g = column_at(mesh, ((m % mesh.n_circum) + mesh.n_circum) % mesh.n_circum);
    for (std::int32_t k = 0; k < rings(mesh); ++k) out.push_back(vertex_at(mesh, g, k));
}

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
vertex vertex_normal(const cylinder_mesh& mesh, const std::vector<vertex>& left, const std::vector<vertex>& here,
                     const std::vector<vertex>& right, std::int32_t k, const column_geometry& g) {
    vertex sum{0.0, 0.0, 0.0};
    const auto ring = static_cast<std::size_t>(k);
    const vertex& v = here[ring];
    if (k < mesh.n_high) {
        add_face(sum, v, right[ring], here[ring + 1], v);                  // cell (m, k): A B C
        add_face(sum, left[ring], v, left[ring + 1], v);                   // cell (m - 1, k): A B C
        add_face(sum, left[ring + 1], v, here[ring + 1], v);               // and C B D
    }
    if (k > 0) {
        add_face(sum, here[ring - 1], right[ring - 1], v, v);              // cell (m, k - 1): A B C
        add_face(sum, v, right[ring - 1], right[ring], v);                 // and C B D
        add_face(sum, left[ring], here[ring - 1], v, v);                   // cell (m - 1, k - 1): C B D
    }
    const double sum_length = length(sum);
    // Faces without area all round: the radial direction.
    if (!(sum_length > 0.0)) return {g.cosine, g.sine, 0.0};
    return {sum.x / sum_length, sum.y / sum_length, sum.z / sum_length};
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

void put_block_start(output_buffer& out, std::string_view name, std::uint64_t count) {
    out.make_room();
    out.append(name);
    out.append(" { ");
    char digits[24];
    out.append(digits, static_cast<std::size_t>(std::to_chars(digits, digits + sizeof digits, count).ptr - digits));
}

void put_block_end(output_buffer& out) {
    out.make_room();
    out.append("\n}\n");
}

// Faces of cell (i, j) as vertex indices: A B C and C B D.
void put_faces(output_buffer& out, const cylinder_mesh& mesh) {
    const auto ring_count = static_cast<std::uint64_t>(rings(mesh));
    for (std::int32_t i = 0; i < mesh.n_circum; ++i) {
        const std::int32_t next = i + 1 == mesh.n_circum ? 0 : i + 1;
        for (std::int32_t j = 0; j < mesh.n_high; ++j) {
            const std::uint64_t a = static_cast<std::uint64_t>(i) * ring_count + static_cast<std::uint64_t>(j);
            const std::uint64_t b = static_cast<std::uint64_t>(next) * ring_count + static_cast<std::uint64_t>(j);
            put_indices(out, a, b, a + 1);
            put_indices(out, a + 1, b, b + 1);
        }
    }
}

}  // namespace

void write_mesh2(const cylinder_mesh& mesh, const char* output_name) {
    file_ptr file = create_output(output_name, "w");
    output_buffer out{file.get()};
    out.append(mesh2_header);
    const std::uint64_t vertices = static_cast<std::uint64_t>(mesh.n_circum) * static_cast<std::uint64_t>(rings(mesh));
    const std::uint64_t faces = 2 * static_cast<std::uint64_t>(mesh.n_circum) * static_cast<std::uint64_t>(mesh.n_high);

    std::vector<vertex> left, here, right;
    put_block_start(out, "vertex_vectors", vertices);
    for (std::int32_t m = 0; m < mesh.n_circum; ++m) {
        vertex_column(mesh, m, here);
        for (const vertex& v : here) put_vector(out, v);
    }
    put_block_end(out);

    put_block_start(out, "normal_vectors", vertices);
    vertex_column(mesh, -1, left);
    vertex_column(mesh, 0, here);
    for (std::int32_t m = 0; m < mesh.n_circum; ++m) {
        vertex_column(mesh, m + 1, right);
        const column_geometry g = column_at(mesh, m);
        for (std::int32_t k = 0; k < rings(mesh); ++k) put_vector(out, vertex_normal(mesh, left, here, right, k, g));
        left.swap(here);
        here.swap(right);
    }
    put_block_end(out);

    put_block_start(out, "face_indices", faces);
    put_faces(out, mesh);
    put_block_end(out);
    put_block_start(out, "normal_indices", faces);
    put_faces(out, mesh);
    put_block_end(out);
    out.append("}\n");
    out.flush();
    finish_output(file);
}
