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
#include <vector>

#include "mesh/little_endian.h"
#include "mesh/mesh.h"
#include "mesh/parallel_writer.h"
#include "mesh/solid.h"
#include "mesh/vertex_attributes.h"

namespace {

// Vertices (12 to 32 bytes each) and slots (one or three faces of 13) per
// piece.
constexpr std::uint64_t vertices_per_piece = 65536;
constexpr std::uint64_t slots_per_piece = 32768;

std::uint64_t vertex_count(const cylinder_mesh& mesh) {
    return mesh.uv ? split_vertex_count(mesh) : count_solid(mesh).vertices;
}

std::size_t vertex_bytes(const cylinder_mesh& mesh) { return 12 + (mesh.normals ? 12 : 0) + (mesh.uv ? 8 : 0); }

std::string ply_header(const cylinder_mesh& mesh) {
    std::string header = "ply\n"
                         "format binary_little_endian 1.0\n"
                         "comment Bumpy cylinder from a heightfield, written by zeb\n";
    if (mesh.texture != nullptr) header += std::string("comment TextureFile ") + mesh.texture + "\n";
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

void put_vertex(const cylinder_mesh& mesh, std::uint64_t s, const vertex* normal, column_cache& cache, output_buffer& out) {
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

// The faces of the side cells from `slot` up its column, before `last`,
// when the vertices are the solid's own: up a column the corners' indices
// go up by one a cell. Returns the slot after the last one written.
std::uint64_t format_side_cells(const cylinder_mesh& mesh, std::uint64_t slot, std::uint64_t last, output_buffer& out) {
    const auto ring_count = static_cast<std::uint64_t>(mesh.n_high) + 1;
    const auto i = static_cast<std::int32_t>(slot / ring_count), j = static_cast<std::int32_t>(slot % ring_count);
    const std::uint64_t end = std::min(last, static_cast<std::uint64_t>(i) * ring_count + static_cast<std::uint64_t>(mesh.n_high));
    std::uint64_t a = grid_index(mesh, i, j), b = grid_index(mesh, next_column(mesh, i), j);
    // Two faces of 13 bytes a cell, stored straight into room made for them all.
    out.make_room(26 * static_cast<std::size_t>(end - slot));
    auto* at = reinterpret_cast<unsigned char*>(out.data() + out.used);
    out.used += 26 * static_cast<std::size_t>(end - slot);
    for (; slot < end; ++slot, ++a, ++b)
        put_cell_triangles(mesh, a, b, a + 1, b + 1,
                           [&](std::uint64_t p, std::uint64_t q, std::uint64_t r) { at = store_face(at, p, q, r); });
    return slot;
}

void format_faces(const cylinder_mesh& mesh, std::uint64_t first, std::uint64_t last, output_buffer& out) {
    const auto ring_count = static_cast<std::uint64_t>(mesh.n_high) + 1;
    std::vector<triangle_indices> triangles;
    for (std::uint64_t slot = first; slot < last;) {
        if (!mesh.uv && slot < cell_slot_count(mesh) && slot % ring_count < static_cast<std::uint64_t>(mesh.n_high)) {
            slot = format_side_cells(mesh, slot, last, out);
            continue;
        }
        if (mesh.uv) split_slot_triangles(mesh, slot, triangles);
        else slot_triangles(mesh, slot, triangles);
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
                                       for_each_vertex(mesh, first, last, [&](const vertex& p) { at = store_f32_vertex(at, p); });
                                       out.used += 12 * static_cast<std::size_t>(last - first);
                                       return;
                                   }
                                   format_vertices(mesh, first, last, out);
                               },
                               vertex_bytes(mesh)};
    output_section faces = {slot_count(mesh), slots_per_piece,
                            [&](std::uint64_t first, std::uint64_t last, output_buffer& out) { format_faces(mesh, first, last, out); },
                            static_cast<std::size_t>(most_slot_triangles(mesh)) * 13};
    write_mesh_file(output_name, "wb", {text_section(ply_header(mesh)), vertices, faces}, options);
}
