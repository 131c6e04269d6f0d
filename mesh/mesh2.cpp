// POV-Ray's indexed mesh2 object: one shared vertex per grid point, a
// normal per vertex (mesh/side_normals.h) so that POV-Ray shades the surface
// smoothly, and the faces as vertex indices. The include file declares the whole object as Zeb_Mesh.
//
// The closing column is column 0 itself, so the normals agree across the
// seam. Vertices come before faces, so the vertex columns are computed in
// two passes (positions, then normals from each column's neighbours)
// instead of holding the mesh.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "mesh/coordinate_texts.h"
#include "mesh/decimal_counter.h"
#include "mesh/format_g5.h"
#include "mesh/mesh.h"
#include "mesh/output_buffer.h"
#include "mesh/parallel_writer.h"
#include "mesh/vertex_attributes.h"
#include "mesh/side_normals.h"

namespace zeb {

namespace {

constexpr std::string_view mesh2_header =
    "/* Include file for POV-Ray : cylinder from heightfield */\n"
    "#declare Zeb_Mesh = mesh2 {\n";

std::int32_t rings(const cylinder_mesh& mesh) { return mesh.n_high + 1; }

// Vertices and normals per piece (about 30 bytes each), and cells (two
// faces) per piece.
constexpr std::uint64_t vectors_per_piece = 32768;
constexpr std::uint64_t cells_per_piece = 16384;

// ",\n<x,y,z>" for each of a run of normals: the list separator stands
// before every element but the first, which follows the count. Their
// numbers are formatted eight at a time (format_g5_eight), a group of
// eight normals in three batches, and go straight into the buffer, whose
// room takes the texts' whole-word stores.
void put_normals(output_buffer& out, const vertex* normals, std::size_t count) {
    constexpr std::size_t group = 8;
    static_assert(sizeof(vertex) == 3 * sizeof(double), "a vertex is its three numbers");
    double numbers[3 * group];
    g5_eight texts[3];
    for (std::size_t first = 0; first < count; first += group) {
        const std::size_t taken = std::min(group, count - first);
        std::memcpy(numbers, normals + first, taken * sizeof(vertex));
        std::fill(numbers + 3 * taken, numbers + 3 * group, 0.5);  // the last group's lanes beyond the run
        for (int batch = 0; batch < 3; ++batch) format_g5_eight(numbers + 8 * batch, texts[batch]);
        out.make_room();
        char* const text = out.data() + out.used;
        char* p = text;
        const auto put_number = [&](std::size_t k) {
            const g5_eight& t = texts[k / 8];
            std::memcpy(p, &t.low[k % 8], 8);
            std::memcpy(p + 8, &t.high[k % 8], 8);
            p += t.length[k % 8];
        };
        for (std::size_t j = 0; j < taken; ++j) {
            std::memcpy(p, ",\n<", 3);
            p += 3;
            put_number(3 * j);
            *p++ = ',';
            put_number(3 * j + 1);
            *p++ = ',';
            put_number(3 * j + 2);
            *p++ = '>';
        }
        out.used += static_cast<std::size_t>(p - text);
    }
}

// Faces of cells [first, last) as vertex indices, cell (i, j) being
// number i * n_high + j: A B C and C B D. The texture coordinates' grid
// has a column n_circum of its own (u = 1), where the vertices' closing
// column is column 0. Up a column the corners' indices go up by one a
// cell (put_column_cells), counted in decimal text; a cell's two faces are
// written at once.
void format_cell_faces(const cylinder_mesh& mesh, std::uint64_t first, std::uint64_t last, bool texture_grid,
                       output_buffer& out) {
    const auto cells_high = static_cast<std::uint64_t>(mesh.n_high);
    for (std::uint64_t cell = first; cell < last;) {
        const auto i = static_cast<std::int32_t>(cell / cells_high), j = static_cast<std::int32_t>(cell % cells_high);
        const std::uint64_t column_end = std::min(last, (cell / cells_high + 1) * cells_high);
        const std::int32_t right = texture_grid ? i + 1 : next_column(mesh, i);
        put_column_face_texts(out, {",\n<", ',', '>'}, mesh, grid_index(mesh, i, j), grid_index(mesh, right, j),
                              column_end - cell);
        cell = column_end;
    }
}

void format_faces(const cylinder_mesh& mesh, std::uint64_t first, std::uint64_t last, output_buffer& out) {
    format_cell_faces(mesh, first, last, false, out);
}

void format_uv_faces(const cylinder_mesh& mesh, std::uint64_t first, std::uint64_t last, output_buffer& out) {
    format_cell_faces(mesh, first, last, true, out);
}

// ",\n<u,v>" for grid points [first, last) of the texture coordinates'
// grid, n_circum + 1 columns of n_high + 1: u = m / n_circum, v = k / n_high.
void format_uv_vectors(const cylinder_mesh& mesh, std::uint64_t first, std::uint64_t last, output_buffer& out) {
    const auto ring_count = static_cast<std::uint64_t>(rings(mesh));
    for (std::uint64_t p = first; p < last; ++p) {
        char text[64] = ",\n<";
        const texture_coordinate uv = as_stored(mesh, {static_cast<double>(p / ring_count) / mesh.n_circum,
                                                       static_cast<double>(p % ring_count) / mesh.n_high});
        char* end = format_g5(uv.u, text + 3);
        *end++ = ',';
        end = format_g5(uv.v, end);
        *end++ = '>';
        out.make_room();
        out.append(text, static_cast<std::size_t>(end - text));
    }
}

// Column by column (for_each_grid_column); the ring's shared coordinate and
// the radial ones that repeat are formatted once (mesh/coordinate_texts.h).
void format_vertices(const cylinder_mesh& mesh, const shared_ring_texts<g5_text>& shared, std::uint64_t first,
                     std::uint64_t last, output_buffer& out) {
    // One table for each radial coordinate: a column's values of the two
    // never meet, and would only push each other out.
    recent_texts<g5_text> first_radial, second_radial;
    for_each_grid_column(mesh, first, last, true,
                         [&](std::int32_t m, std::int32_t k0, std::int32_t k1, const ring_table& table) {
                             const column_geometry g = column_at(mesh, m);
                             for (std::int32_t k = k0; k < k1; ++k) {
                                 const vertex v = vertex_on_ring(mesh, g, k, table[k]);
                                 const auto ring = static_cast<std::uint64_t>(k);
                                 out.make_room();
                                 char* const text = out.data() + out.used;
                                 char* p = text;
                                 *p++ = ',';
                                 *p++ = '\n';
                                 *p++ = '<';
                                 p = first_radial.put(p, v.x);
                                 *p++ = ',';
                                 p = mesh.up_y ? shared.put(p, ring, v.y) : second_radial.put(p, v.y);
                                 *p++ = ',';
                                 p = mesh.up_y ? second_radial.put(p, v.z) : shared.put(p, ring, v.z);
                                 *p++ = '>';
                                 out.used += static_cast<std::size_t>(p - text);
                             }
                         });
}

// Normals of vertices [first, last), in the vertices' order.
void format_normals(const cylinder_mesh& mesh, std::uint64_t first, std::uint64_t last, output_buffer& out) {
    side_normals(mesh, first, last,
                 [&](const vertex* normals, std::size_t count) { put_normals(out, normals, count); });
}

}  // namespace

void write_mesh2(const cylinder_mesh& mesh, const char* output_name, const output_options& options) {
    const std::uint64_t vertices =
        static_cast<std::uint64_t>(vertex_columns(mesh)) * static_cast<std::uint64_t>(rings(mesh));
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
    // ",\n<a,b,c>" with indices of at most 20 digits, each copied as the
    // counter's whole array (mesh/decimal_counter.h).
    constexpr std::size_t vector_bytes = 3 + 3 * 12 + 2 + 1, cell_bytes = 2 * (3 + 3 * decimal_counter::capacity + 3);
    const std::string block_end = "\n}\n";
    const shared_ring_texts<g5_text> ring_texts = ring_coordinate_texts<g5_text>(mesh);
    std::vector<output_section> sections = {
        text_section(std::string(mesh2_header)),
        block_start("vertex_vectors", vertices),
        output_section{vertices, vectors_per_piece,
                       [&mesh, &ring_texts](std::uint64_t first, std::uint64_t last, output_buffer& out) {
                           format_vertices(mesh, ring_texts, first, last, out);
                       },
                       vector_bytes},
        text_section(block_end),
        block_start("normal_vectors", vertices),
        range(vertices, vectors_per_piece, format_normals, vector_bytes),
        text_section(block_end)};
    // POV-Ray reads the blocks in this order: vectors, then indices.
    const std::uint64_t uv_points =
        (static_cast<std::uint64_t>(mesh.n_circum) + 1) * static_cast<std::uint64_t>(rings(mesh));
    if (mesh.uv)
        sections.insert(sections.end(), {block_start("uv_vectors", uv_points),
                                         range(uv_points, vectors_per_piece, format_uv_vectors, vector_bytes),
                                         text_section(block_end)});
    sections.insert(sections.end(),
                    {block_start("face_indices", 2 * cells), range(cells, cells_per_piece, format_faces, cell_bytes),
                     text_section(block_end), block_start("normal_indices", 2 * cells),
                     range(cells, cells_per_piece, format_faces, cell_bytes)});
    if (mesh.uv)
        sections.insert(sections.end(), {text_section(block_end), block_start("uv_indices", 2 * cells),
                                         range(cells, cells_per_piece, format_uv_faces, cell_bytes)});
    sections.push_back(text_section(block_end + "}\n"));
    write_mesh_file(output_name, "w", sections, options);
}

}  // namespace zeb
