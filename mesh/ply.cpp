// Binary little-endian PLY 1.0: a text header with the counts, the vertices
// as float32 x, y, z in index order, then each triangle as a count byte (3)
// and three int32 vertex indices.
//
// Normals add float32 nx, ny, nz to every vertex. Texture coordinates add
// float32 s and t and make the vertices the split ones
// (mesh/vertex_attributes.h), the seam's written twice: the solid is then
// closed by position but not by index. A texture is named by a
// "comment TextureFile" line, which MeshLab and others read.
#include <algorithm>
#include <string>
#include <optional>
#include <vector>

#include "mesh/little_endian.h"
#include "mesh/mesh.h"
#include "mesh/parallel_writer.h"
#include "mesh/solid.h"
#include "mesh/texture_names.h"
#include "mesh/vertex_attributes.h"

namespace zeb {

namespace {

// Vertices (12 to 32 bytes each) and slots (one or three faces of 13) per
// piece.
constexpr std::uint64_t vertices_per_piece = 65536;
constexpr std::uint64_t slots_per_piece = 32768;

std::uint64_t vertex_count(const cylinder_mesh& mesh) {
    return mesh.uv ? split_vertex_count(mesh) : count_solid(mesh).vertices;
}

std::size_t vertex_bytes(const cylinder_mesh& mesh) { return 12 + (mesh.normals ? 12 : 0) + (mesh.uv ? 8 : 0); }

std::string ply_header(const cylinder_mesh& mesh, const char* output_name) {
    std::string header =
        "ply\n"
        "format binary_little_endian 1.0\n"
        "comment Bumpy cylinder from a heightfield, written by zeb\n";
    // Relative to the PLY's own folder, as an OBJ's map_Kd is to its
    // material file's.
    if (mesh.texture != nullptr) header += "comment TextureFile " + texture_reference(mesh.texture, output_name) + "\n";
    header += "element vertex " + std::to_string(vertex_count(mesh)) + "\n" +
              "property float x\n"
              "property float y\n"
              "property float z\n";
    if (mesh.normals) header += "property float nx\nproperty float ny\nproperty float nz\n";
    if (mesh.uv) header += "property float s\nproperty float t\n";
    return header + "element face " + std::to_string(count_solid(mesh).triangles) + "\n" +
           "property list uchar int vertex_indices\n"
           "end_header\n";
}

void put_vertex(const cylinder_mesh& mesh, std::uint64_t s, const vertex* normal, column_cache& cache,
                output_buffer& out) {
    out.make_room(32);
    put_f32_vertex(out, solid_vertex(mesh, split_vertex_source(mesh, s), cache));
    if (normal != nullptr) put_f32_vertex(out, *normal);
    if (mesh.uv) {
        const texture_coordinate t = split_vertex_uv(mesh, s);
        unsigned char bytes[8];
        store_f32(store_f32(bytes, t.u), t.v);
        out.append(bytes, sizeof bytes);
    }
}

// Each vertex with its normal beside it, taken as the normals come.
void format_vertices(const cylinder_mesh& mesh, std::uint64_t first, std::uint64_t last, output_buffer& out) {
    column_cache cache;
    if (!mesh.normals) {
        for (std::uint64_t s = first; s < last; ++s) put_vertex(mesh, s, nullptr, cache, out);
        return;
    }
    std::uint64_t s = first;
    for_each_split_normal(mesh, first, last, [&](const vertex& n) { put_vertex(mesh, s++, &n, cache, out); });
}

// One face record: the count 3 and three 32-bit indices (the driver
// refuses meshes whose indices do not fit an int).
unsigned char* store_face(unsigned char* at, std::uint64_t a, std::uint64_t b, std::uint64_t c) {
    *at++ = 3;
    return store_u32(store_u32(store_u32(at, static_cast<std::uint32_t>(a)), static_cast<std::uint32_t>(b)),
                     static_cast<std::uint32_t>(c));
}

void format_faces(const cylinder_mesh& mesh, std::uint64_t first, std::uint64_t last, output_buffer& out) {
    std::vector<triangle_indices> triangles;
    for (std::uint64_t slot = first; slot < last;) {
        // When the vertices are the solid's own, a run of side cells goes
        // up its column by index, its two faces of 13 bytes a cell stored
        // straight into room made for them all.
        if (const std::optional<cell_run> run = mesh.uv ? std::nullopt : side_cell_run(mesh, slot, last)) {
            const std::size_t bytes = 26 * static_cast<std::size_t>(run->end - slot);
            out.make_room(bytes);
            auto* at = reinterpret_cast<unsigned char*>(out.data() + out.used);
            out.used += bytes;
            put_column_cells(mesh, grid_index(mesh, run->i, run->j),
                             grid_index(mesh, next_column(mesh, run->i), run->j), run->end - slot,
                             [&](std::uint64_t p, std::uint64_t q, std::uint64_t r) { at = store_face(at, p, q, r); });
            slot = run->end;
            continue;
        }
        if (mesh.uv)
            split_slot_triangles(mesh, slot, triangles);
        else
            slot_triangles(mesh, slot, triangles);
        for (const triangle_indices& t : triangles) {
            unsigned char bytes[13];
            store_face(bytes, t.a, t.b, t.c);
            out.make_room(sizeof bytes);
            out.append(bytes, sizeof bytes);
        }
        ++slot;
    }
}

}  // namespace

void write_ply(const cylinder_mesh& mesh, const char* output_name, const output_options& options) {
    // Pieces of about the same bytes whatever a vertex carries.
    const std::uint64_t per_piece = vertices_per_piece * 12 / vertex_bytes(mesh);
    output_section vertices = {vertex_count(mesh), per_piece,
                               [&](std::uint64_t first, std::uint64_t last, output_buffer& out) {
                                   if (!mesh.uv && !mesh.normals) {
                                       // Stored straight into room made for the whole piece.
                                       out.make_room(12 * static_cast<std::size_t>(last - first));
                                       auto* at = reinterpret_cast<unsigned char*>(out.data() + out.used);
                                       for_each_vertex(mesh, first, last,
                                                       [&](const vertex& p) { at = store_f32_vertex(at, p); });
                                       out.used += 12 * static_cast<std::size_t>(last - first);
                                       return;
                                   }
                                   format_vertices(mesh, first, last, out);
                               },
                               vertex_bytes(mesh)};
    output_section faces = {
        slot_count(mesh), slots_per_piece,
        [&](std::uint64_t first, std::uint64_t last, output_buffer& out) { format_faces(mesh, first, last, out); },
        static_cast<std::size_t>(most_slot_triangles(mesh)) * 13};
    write_mesh_file(output_name, "wb", {text_section(ply_header(mesh, output_name)), vertices, faces}, options);
}

}  // namespace zeb
