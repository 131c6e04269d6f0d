// Binary STL: an 80-byte header that does not begin with "solid" (readers
// take such files for ASCII STL), the triangle count, then 50 bytes a
// triangle: facet normal and three vertices as float32, and a zero
// attribute word, all little-endian. Vertices that meet are computed by the
// same call, so their float32 values are bit-identical and slicers weld
// them.
#include <vector>

#include "fieldio/report.h"
#include "mesh/little_endian.h"
#include "mesh/mesh.h"
#include "mesh/solid.h"

namespace {

constexpr char stl_header[80] = "Binary STL of a bumpy cylinder from a heightfield, written by zeb";

// The side vertices of the two columns a column's triangles use.
struct column_pair {
    std::int32_t left_m = -1, right_m = -1;
    std::vector<vertex> left, right;
};

void side_column(const cylinder_mesh& mesh, std::int32_t m, std::vector<vertex>& out) {
    out.clear();
    const column_geometry g = column_at(mesh, m);
    for (std::int32_t k = 0; k <= mesh.n_high; ++k) out.push_back(vertex_at(mesh, g, k));
}

vertex position(const cylinder_mesh& mesh, const column_pair& pair, std::uint64_t side_vertices, std::uint64_t index) {
    if (index >= side_vertices) return end_vertex(mesh, index - side_vertices);
    const std::uint64_t rings = static_cast<std::uint64_t>(mesh.n_high) + 1;
    const auto m = static_cast<std::int32_t>(index / rings);
    const std::size_t k = static_cast<std::size_t>(index % rings);
    return m == pair.left_m ? pair.left[k] : pair.right[k];
}

}  // namespace

void write_stl(const cylinder_mesh& mesh, const char* output_name) {
    const solid_counts counts = count_solid(mesh);
    file_ptr file = create_output(output_name, "wb");
    output_buffer out{file.get()};
    out.append(stl_header, sizeof stl_header);
    put_u32(out, static_cast<std::uint32_t>(counts.triangles));

    column_pair pair;
    std::vector<triangle_indices> triangles;
    std::vector<vertex> first_column;
    side_column(mesh, 0, first_column);
    for (std::int32_t i = 0; i < mesh.n_circum; ++i) {
        const std::int32_t next = i + 1 == mesh.n_circum ? 0 : i + 1;
        if (pair.right_m == i) {
            pair.left.swap(pair.right);
        } else {
            pair.left = first_column;
        }
        pair.left_m = i;
        if (next == 0) {
            pair.right = first_column;
        } else {
            side_column(mesh, next, pair.right);
        }
        pair.right_m = next;

        column_triangles(mesh, i, triangles);
        for (const triangle_indices& t : triangles) {
            const vertex a = position(mesh, pair, counts.side_vertices, t.a);
            const vertex b = position(mesh, pair, counts.side_vertices, t.b);
            const vertex c = position(mesh, pair, counts.side_vertices, t.c);
            out.make_room(50);
            put_f32_vertex(out, triangle_normal(a, b, c));
            put_f32_vertex(out, a);
            put_f32_vertex(out, b);
            put_f32_vertex(out, c);
            put_u16(out, 0);
        }
    }
    out.flush();
    finish_output(file);
}
