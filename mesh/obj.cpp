// Wavefront OBJ: a comment line, one "v x y z" line per vertex in index
// order, then one "f a b c" line per triangle (indices from 1).
// Coordinates are the shortest text that reads back as the same 32-bit
// float: the value STL and PLY store, so that the three solids carry the
// same vertices (and such a text is half as long as a double's).
//
// With texture coordinates a "vt u v" line follows for every split vertex
// (mesh/vertex_attributes.h) and faces read "f a/t b/t c/t": the positions
// stay shared, so the solid stays closed by index, while the seam's corners
// take the copies' coordinates. Normals add "vn x y z" lines, one per split
// vertex ("f a/t/t"), or one per vertex without texture coordinates
// ("f a//a"), then one for each flat face of the ends (caps, rings, walls),
// which their corners take. A texture adds "mtllib" and "usemtl" lines before the faces,
// naming the material file written beside the OBJ.
#include <algorithm>
#include <charconv>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "fieldio/output_file.h"
#include "fieldio/report.h"
#include "mesh/coordinate_texts.h"
#include "mesh/decimal_counter.h"
#include "mesh/mesh.h"
#include "mesh/parallel_writer.h"
#include "mesh/solid.h"
#include "mesh/texture_names.h"
#include "mesh/vertex_attributes.h"

namespace zeb {

namespace {

constexpr std::string_view obj_header = "# Bumpy cylinder from a heightfield, written by zeb\n";
constexpr const char* material_name = "zeb_texture";

// Vertices (about 60 bytes each) and slots (one or three faces) per piece.
constexpr std::uint64_t vertices_per_piece = 16384;
constexpr std::uint64_t slots_per_piece = 16384;

// Each number needs at most 15 characters (shortest round-trip float) or
// 20 (a 64-bit index); a line is well under the buffer's 1024-byte margin.
constexpr std::size_t longest_coordinate = 15, longest_index = 20;
constexpr std::size_t longest_line(std::size_t longest_number) { return 3 + 3 * longest_number + 3; }
// A face corner "a/t/n".
constexpr std::size_t longest_corner = 3 * longest_index + 2;
char* put_number(char* p, double value) { return std::to_chars(p, p + 32, static_cast<float>(value)).ptr; }
char* put_number(char* p, std::uint64_t value) { return std::to_chars(p, p + 32, value).ptr; }

template <typename Number>
void put_line(output_buffer& out, std::string_view tag, Number a, Number b, Number c) {
    char line[128];
    char* p = line;
    for (char ch : tag) *p++ = ch;
    *p++ = ' ';
    p = put_number(p, a);
    *p++ = ' ';
    p = put_number(p, b);
    *p++ = ' ';
    p = put_number(p, c);
    *p++ = '\n';
    out.make_room();
    out.append(line, static_cast<std::size_t>(p - line));
}

// Formatting is most of an OBJ's cost: see mesh/coordinate_texts.h.
struct float_text {
    char* operator()(char* p, double value) const { return put_number(p, value); }
};

void format_vertices(const cylinder_mesh& mesh, const shared_ring_texts<float_text>& shared, std::uint64_t first,
                     std::uint64_t last, output_buffer& out) {
    const auto ring_count = static_cast<std::uint64_t>(mesh.n_high) + 1;
    // One table for each radial coordinate: a column's values of the two
    // never meet, and would only push each other out.
    recent_texts<float_text> first_radial, second_radial;
    std::uint64_t next_ring = first % ring_count;  // vertex v's is v % ring_count
    for_each_vertex(mesh, first, last, [&](const vertex& p) {
        const std::uint64_t ring = next_ring;
        next_ring = next_ring + 1 == ring_count ? 0 : next_ring + 1;
        // Straight into the buffer, whose room takes the texts' whole-word copies.
        out.make_room();
        char* const line = out.data() + out.used;
        line[0] = 'v';
        line[1] = ' ';
        char* end = first_radial.put(line + 2, p.x);
        *end++ = ' ';
        end = mesh.up_y ? shared.put(end, ring, p.y) : second_radial.put(end, p.y);
        *end++ = ' ';
        end = mesh.up_y ? second_radial.put(end, p.z) : shared.put(end, ring, p.z);
        *end++ = '\n';
        out.used += static_cast<std::size_t>(end - line);
    });
}

void put_uv_line(output_buffer& out, const texture_coordinate& t) {
    char line[64] = "vt ";
    char* p = put_number(line + 3, t.u);
    *p++ = ' ';
    p = put_number(p, t.v);
    *p++ = '\n';
    out.make_room();
    out.append(line, static_cast<std::size_t>(p - line));
}

// How a face's corners are written.
enum class corner_form { position, with_uv, with_normal, with_both };

corner_form corner_form_of(const cylinder_mesh& mesh) {
    if (mesh.uv) return mesh.normals ? corner_form::with_both : corner_form::with_uv;
    return mesh.normals ? corner_form::with_normal : corner_form::position;
}

// A corner "a", "a/t", "a//n" or "a/t/n" (numbered from 0 here).
char* put_corner(char* p, corner_form form, std::uint64_t position, std::uint64_t split, std::uint64_t normal) {
    p = put_number(p, position + 1);
    if (form == corner_form::position) return p;
    *p++ = '/';
    if (form != corner_form::with_normal) p = put_number(p, split + 1);
    if (form == corner_form::with_uv) return p;
    *p++ = '/';
    return put_number(p, normal + 1);
}

// `flat_normals` is the number of the first flat face's normal; a corner
// of a flat face takes its face's, the others their vertex's.
void put_face(output_buffer& out, const cylinder_mesh& mesh, corner_form form, const triangle_indices& t,
              flat_face flat, std::uint64_t flat_normals) {
    char line[256] = "f";
    char* p = line + 1;
    for (const std::uint64_t corner : {t.a, t.b, t.c}) {
        *p++ = ' ';
        const std::uint64_t position = mesh.uv ? split_vertex_source(mesh, corner) : corner;
        const std::uint64_t own = form == corner_form::with_normal ? position : corner;
        const std::uint64_t normal = flat == FLAT_NONE ? own : flat_normals + static_cast<std::uint64_t>(flat);
        p = put_corner(p, form, position, corner, normal);
    }
    *p++ = '\n';
    out.make_room();
    out.append(line, static_cast<std::size_t>(p - line));
}

// The material file, written but not yet in place: it takes its name
// only once the OBJ is complete, so that a failed run keeps the earlier one.
output_file write_material(const cylinder_mesh& mesh, const std::string& name) {
    output_file file = create_output(name.c_str(), "w");
    const std::string text = std::string("# Material of a bumpy cylinder, written by zeb\nnewmtl ") + material_name +
                             "\nKa 1 1 1\nKd 1 1 1\nKs 0 0 0\nillum 1\nmap_Kd " +
                             texture_reference(mesh.texture, name) + "\n";
    if (std::fwrite(text.data(), 1, text.size(), file.get()) != text.size())
        fail_with_errno("Could not write output file ");
    return file;
}

}  // namespace

std::optional<std::string> material_file_for(const char* obj_name) {
    const std::string name = obj_name;
    if (name.size() <= 4 || kind_from_name(obj_name) != KIND_OBJ) return std::nullopt;
    // Written through a symbolic link, the OBJ lands where the link points:
    // its material file goes beside it there, under the link's name, so
    // that the mtllib line names a file beside the OBJ itself.
    std::error_code error;
    const std::filesystem::path link = name;
    if (std::filesystem::is_symlink(link, error)) {
        // Followed to its end; a link to nothing yet is written through.
        std::filesystem::path target = link;
        for (int hops = 0; hops < 40 && std::filesystem::is_symlink(target, error); ++hops) {
            const std::filesystem::path next = std::filesystem::read_symlink(target, error);
            if (error) break;
            target = next.is_absolute() ? next : target.parent_path() / next;
        }
        const std::string base = link.filename().string();
        return (target.parent_path() / (base.substr(0, base.size() - 4) + ".mtl")).lexically_normal().string();
    }
    return name.substr(0, name.size() - 4) + ".mtl";
}

void write_obj(const cylinder_mesh& mesh, const char* output_name, const output_options& options) {
    const solid_counts counts = count_solid(mesh);
    const corner_form form = corner_form_of(mesh);
    std::string header(obj_header);
    std::optional<output_file> material_file;
    if (mesh.texture != nullptr) {
        const std::string material = material_file_for(output_name).value_or(std::string(output_name) + ".mtl");
        material_file.emplace(write_material(mesh, material));
        header += "mtllib " + std::filesystem::path(material).filename().string() + "\nusemtl " + material_name + "\n";
    }
    const shared_ring_texts<float_text> ring_texts = ring_coordinate_texts<float_text>(mesh);
    output_section vertices = {counts.vertices, vertices_per_piece,
                               [&](std::uint64_t first, std::uint64_t last, output_buffer& out) {
                                   format_vertices(mesh, ring_texts, first, last, out);
                               },
                               longest_line(longest_coordinate)};
    const std::uint64_t split_vertices = mesh.uv ? split_vertex_count(mesh) : counts.vertices;
    output_section uvs = {mesh.uv ? split_vertices : 0, vertices_per_piece,
                          [&](std::uint64_t first, std::uint64_t last, output_buffer& out) {
                              for (std::uint64_t s = first; s < last; ++s) put_uv_line(out, split_vertex_uv(mesh, s));
                          },
                          longest_line(longest_coordinate)};
    // The vertices' normals, then the flat faces'.
    output_section normals = {mesh.normals ? split_vertices : 0, vertices_per_piece,
                              [&](std::uint64_t first, std::uint64_t last, output_buffer& out) {
                                  for_each_split_normal(mesh, first, last,
                                                        [&](const vertex& n) { put_line(out, "vn", n.x, n.y, n.z); });
                              },
                              longest_line(longest_coordinate)};
    output_section flat_normals = {mesh.normals ? std::uint64_t{FLAT_FACES} : 0, FLAT_FACES,
                                   [&](std::uint64_t first, std::uint64_t last, output_buffer& out) {
                                       for (std::uint64_t f = first; f < last; ++f) {
                                           const vertex n = flat_face_normal(mesh, static_cast<flat_face>(f));
                                           put_line(out, "vn", n.x, n.y, n.z);
                                       }
                                   },
                                   longest_line(longest_coordinate)};
    // Corners of two or three numbers make longer lines: fewer slots a
    // piece keep a piece's bytes about the same.
    const std::uint64_t parts = 1 + (mesh.uv ? 1 : 0) + (mesh.normals ? 1 : 0);
    output_section faces = {slot_count(mesh), slots_per_piece / parts,
                            [&](std::uint64_t first, std::uint64_t last, output_buffer& out) {
                                std::vector<triangle_indices> triangles;
                                std::vector<flat_face> flats;
                                for (std::uint64_t slot = first; slot < last; ++slot) {
                                    // With positions alone, a run of side cells takes its
                                    // numbers from decimal counters going up the column.
                                    const std::optional<cell_run> run =
                                        form == corner_form::position ? side_cell_run(mesh, slot, last) : std::nullopt;
                                    if (run) {
                                        put_column_face_texts(
                                            out, {"f ", ' ', '\n'}, mesh, grid_index(mesh, run->i, run->j) + 1,
                                            grid_index(mesh, next_column(mesh, run->i), run->j) + 1, run->end - slot);
                                        slot = run->end - 1;
                                        continue;
                                    }
                                    if (mesh.uv)
                                        split_slot_triangles(mesh, slot, triangles);
                                    else
                                        slot_triangles(mesh, slot, triangles);
                                    if (mesh.normals)
                                        slot_flat_faces(mesh, slot, triangles, flats);
                                    else
                                        flats.assign(triangles.size(), FLAT_NONE);
                                    for (std::size_t t = 0; t < triangles.size(); ++t)
                                        put_face(out, mesh, form, triangles[t], flats[t], split_vertices);
                                }
                            },
                            static_cast<std::size_t>(most_slot_triangles(mesh)) * (3 + 3 * longest_corner + 1)};
    write_mesh_file(output_name, "w", {text_section(header), vertices, uvs, normals, flat_normals, faces}, options);
    if (material_file) finish_output(*material_file);
}

}  // namespace zeb
