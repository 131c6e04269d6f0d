// Binary little-endian PLY 1.0: a text header with the counts, the vertices
// as float32 x, y, z in index order, then each triangle as a count byte (3)
// and three int32 vertex indices.
#include <string>
#include <vector>

#include "fieldio/report.h"
#include "mesh/little_endian.h"
#include "mesh/mesh.h"
#include "mesh/solid.h"

namespace {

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

void write_ply(const cylinder_mesh& mesh, const char* output_name) {
    const solid_counts counts = count_solid(mesh);
    file_ptr file = create_output(output_name, "wb");
    output_buffer out{file.get()};
    out.append(ply_header(counts));

    for_each_solid_vertex(mesh, [&](const vertex& v) {
        out.make_room(12);
        put_f32_vertex(out, v);
    });

    std::vector<triangle_indices> triangles;
    for (std::int32_t i = 0; i < mesh.n_circum; ++i) {
        column_triangles(mesh, i, triangles);
        for (const triangle_indices& t : triangles) {
            out.make_room(13);
            const unsigned char three = 3;
            out.append(&three, 1);
            // The driver refuses meshes whose indices do not fit an int.
            put_u32(out, static_cast<std::uint32_t>(t.a));
            put_u32(out, static_cast<std::uint32_t>(t.b));
            put_u32(out, static_cast<std::uint32_t>(t.c));
        }
    }
    out.flush();
    finish_output(file);
}
