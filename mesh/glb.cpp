// glTF 2.0 binary: a 12-byte header, a JSON chunk describing one mesh and a
// BIN chunk holding its data: the vertices, each a 32-byte record of float32
// POSITION, NORMAL and TEXCOORD_0 (one buffer view, byteStride 32), then
// uint32 indices (and the texture's file bytes, as they are).
//
// The attributes are interleaved so that every piece of the file holds
// vertices' positions, normals and texture coordinates alike: apart, the
// normals' 50 MB of a 2048 x 2048 mesh cost ten times as much to make as
// the positions before them, and the threads fell behind the writes there
// while they waited on them through the positions.
//
// glTF counts in metres with y up, so the mesh is written as --up y would
// write it. It is the solid the STL holds, its vertices split where a
// texture coordinate or a normal changes: the side is a grid of n_circum + 1
// columns (round a full turn the last repeats column 0's positions with
// u = 1) with smooth normals, and every triangle of the ends (caps, bore,
// an arc's walls) has three vertices of its own with its flat normal.
// TEXCOORD_0 is (u, 1 - v), glTF's v running down the picture.
//
// Every length and bound in the JSON is worked out before the data are
// written: the bounds take a pass over the solid's vertices (on the
// writer's threads), and nothing holds the mesh.
#include <algorithm>
#include <charconv>
#include <cfloat>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <initializer_list>
#include <string_view>
#include <string>
#include <vector>

#include "fieldio/output_file.h"
#include "fieldio/report.h"
#include "mesh/little_endian.h"
#include "mesh/mesh.h"
#include "mesh/parallel_writer.h"
#include "mesh/shares.h"
#include "mesh/side_normals.h"
#include "mesh/solid.h"
#include "mesh/vertex_attributes.h"

namespace zeb {

namespace {

constexpr std::uint64_t vertices_per_piece = 32768;  // a MiB of records
constexpr std::size_t vertex_bytes = 32;             // position, normal, texture coordinate
constexpr std::size_t normal_at = 12, uv_at = 24;    // within a vertex's record
constexpr std::uint64_t cells_per_piece = 32768;

std::uint64_t rings(const cylinder_mesh& mesh) { return static_cast<std::uint64_t>(mesh.n_high) + 1; }
std::uint64_t grid_vertices(const cylinder_mesh& mesh) {
    return (static_cast<std::uint64_t>(mesh.n_circum) + 1) * rings(mesh);
}
std::uint64_t side_cells(const cylinder_mesh& mesh) {
    return static_cast<std::uint64_t>(mesh.n_circum) * static_cast<std::uint64_t>(mesh.n_high);
}

struct glb_layout {
    std::uint64_t vertices, triangles;
    std::uint64_t vertex_records, indices, image, image_padded;  // bytes
    std::uint64_t bin() const { return vertex_records + indices + image_padded; }
};

glb_layout layout_of(const cylinder_mesh& mesh) {
    glb_layout l{};
    const std::uint64_t ends = end_triangles_before(mesh, end_slot_count(mesh));
    l.vertices = grid_vertices(mesh) + 3 * ends;
    l.triangles = 2 * side_cells(mesh) + ends;
    l.vertex_records = vertex_bytes * l.vertices;
    l.indices = 12 * l.triangles;
    l.image = mesh.texture_bytes.size();
    l.image_padded = (l.image + 3) / 4 * 4;
    return l;
}

// The exact value of a float32, as JSON reads it back.
std::string number(float value) {
    char text[40];
    return std::string(text, std::to_chars(text, text + sizeof text, static_cast<double>(value)).ptr);
}

struct bounds {
    float low[3] = {FLT_MAX, FLT_MAX, FLT_MAX}, high[3] = {-FLT_MAX, -FLT_MAX, -FLT_MAX};
    void take(const vertex& v) {
        const float c[3] = {static_cast<float>(v.x), static_cast<float>(v.y), static_cast<float>(v.z)};
        for (int i = 0; i < 3; ++i) {
            low[i] = std::min(low[i], c[i]);
            high[i] = std::max(high[i], c[i]);
        }
    }
    // The bounds of all of them, taken in order.
    static bounds merged(const std::vector<bounds>& all) {
        bounds b = all.front();
        for (const bounds& other : all)
            for (int i = 0; i < 3; ++i) {
                b.low[i] = std::min(b.low[i], other.low[i]);
                b.high[i] = std::max(b.high[i], other.high[i]);
            }
        return b;
    }
    static std::string json(const float (&values)[3]) {
        std::string text = "[";
        for (int i = 0; i < 3; ++i) text.append(i == 0 ? "" : ",").append(number(values[i]));
        return text.append("]");
    }
};

// The bounds of the side's vertices with nearest sampling, without a pass
// over them: each coordinate of a vertex is monotonic in its sample (the
// radius is affine in it, then scaled by its column's cosine or sine, or
// it is z, which only its ring sets), and rounding keeps that order. So a
// column's extremes are those of the lowest and the highest sample its
// rings take, and one pass over the sampled rows finds these for every
// heightfield column at once: a pass over the field, not the mesh.
bounds nearest_side_bounds(const cylinder_mesh& mesh) {
    std::vector<bool> sampled(mesh.ysize, false);
    double z_low = z_of(mesh, 0), z_high = z_low;
    for (std::int32_t k = 0; k <= mesh.n_high; ++k) {
        sampled[row_of(mesh, k)] = true;
        z_low = std::min(z_low, z_of(mesh, k));
        z_high = std::max(z_high, z_of(mesh, k));
    }
    std::vector<float> low(mesh.xsize, FLT_MAX), high(mesh.xsize, -FLT_MAX);
    for (std::size_t row = 0; row < mesh.ysize; ++row) {
        if (!sampled[row]) continue;
        const float* samples = mesh.field + row * mesh.xsize;
        for (std::size_t c = 0; c < mesh.xsize; ++c) {
            low[c] = std::min(low[c], samples[c]);
            high[c] = std::max(high[c], samples[c]);
        }
    }
    bounds b;
    for (std::int32_t m = 0; m < vertex_columns(mesh); ++m) {
        const column_geometry g = column_at(mesh, m);
        for (const float sample : {low[g.column], high[g.column]}) {
            const double radius = radius_of(mesh, sample);
            for (const double z : {z_low, z_high}) b.take(oriented(mesh, g.cosine * radius, g.sine * radius, z));
        }
    }
    return b;
}

// The bounds of vertices [first, last) of the solid, taken one by one.
bounds bounds_between(const cylinder_mesh& mesh, std::uint64_t first, std::uint64_t last) {
    bounds b;
    for_each_vertex(mesh, first, last, [&](const vertex& v) { b.take(v); });
    return b;
}

// The bounds of the solid's vertices. With nearest sampling the side's
// come from the field; smooth samples are worked out vertex by vertex, a
// share of them on each thread (a serial pass cost as much as formatting
// the whole file on many threads); a thread that will not start leaves its share
// to the calling thread.
bounds bounds_of(const cylinder_mesh& mesh, unsigned threads) {
    const solid_counts counts = count_solid(mesh);
    if (!mesh.smooth)
        return bounds::merged({nearest_side_bounds(mesh), bounds_between(mesh, counts.side_vertices, counts.vertices)});
    const std::uint64_t vertices = counts.vertices;
    const unsigned count = std::max(
        1u, std::min<unsigned>(threads, static_cast<unsigned>(std::min<std::uint64_t>(vertices / 65536 + 1, 64))));
    std::vector<bounds> shares(count);
    // Each share is taken in a local and stored once: the shares lie side
    // by side, and updating them in place had the threads fight over
    // their cache lines.
    take_shares(
        count, [&](unsigned t) { shares[t] = bounds_between(mesh, vertices * t / count, vertices * (t + 1) / count); });
    return bounds::merged(shares);
}

// The JSON; `buffer_uri` names the buffer's file for the JSON form (a
// .gltf and its .bin), and is null for the binary, whose buffer follows.
std::string json_text(const cylinder_mesh& mesh, const glb_layout& l, unsigned threads,
                      const std::string* buffer_uri = nullptr) {
    const bounds b = bounds_of(mesh, threads);
    const std::uint64_t indices_at = l.vertex_records;
    const auto view = [](std::uint64_t offset, std::uint64_t length, const char* more) {
        std::string text = "{\"buffer\":0,\"byteOffset\":";
        text.append(std::to_string(offset)).append(",\"byteLength\":").append(std::to_string(length));
        return text.append(more).append("}");
    };
    const std::string count = std::to_string(l.vertices);
    const bool textured = l.image > 0;
    std::string json;
    // Appended part by part: GCC 12 warns falsely on chains of operator+.
    const auto add = [&json](std::initializer_list<std::string_view> parts) {
        for (const std::string_view part : parts) json.append(part);
    };
    add(
        {"{\"asset\":{\"version\":\"2.0\",\"generator\":\"zeb\"},"
         "\"scene\":0,\"scenes\":[{\"nodes\":[0]}],\"nodes\":[{\"mesh\":0,\"name\":\"Zeb_Mesh\"}],"
         "\"meshes\":[{\"name\":\"Zeb_Mesh\",\"primitives\":[{\"attributes\":"
         "{\"POSITION\":0,\"NORMAL\":1,\"TEXCOORD_0\":2},\"indices\":3,\"mode\":4",
         textured ? ",\"material\":0}]}]," : "}]}],"});
    add({"\"accessors\":[{\"bufferView\":0,\"byteOffset\":0,\"componentType\":5126,\"count\":", count,
         ",\"type\":\"VEC3\",\"min\":", bounds::json(b.low), ",\"max\":", bounds::json(b.high), "},"});
    add({"{\"bufferView\":0,\"byteOffset\":", std::to_string(normal_at), ",\"componentType\":5126,\"count\":", count,
         ",\"type\":\"VEC3\"},"});
    add({"{\"bufferView\":0,\"byteOffset\":", std::to_string(uv_at), ",\"componentType\":5126,\"count\":", count,
         ",\"type\":\"VEC2\"},"});
    add({"{\"bufferView\":1,\"componentType\":5125,\"count\":", std::to_string(3 * l.triangles),
         ",\"type\":\"SCALAR\"}],"});
    const std::string stride = ",\"byteStride\":" + std::to_string(vertex_bytes);
    add({"\"bufferViews\":[", view(0, l.vertex_records, (stride + ",\"target\":34962").c_str()), ",",
         view(indices_at, l.indices, ",\"target\":34963")});
    if (textured) add({",", view(indices_at + l.indices, l.image, "")});
    add({"],\"buffers\":[{\"byteLength\":", std::to_string(l.bin())});
    if (buffer_uri != nullptr) add({",\"uri\":\"", *buffer_uri, "\""});
    add({"}]"});
    if (textured)
        add(
            {",\"materials\":[{\"name\":\"zeb_texture\",\"pbrMetallicRoughness\":{\"baseColorTexture\":{\"index\":0},"
             "\"metallicFactor\":0}}],\"textures\":[{\"sampler\":0,\"source\":0}],"
             "\"samplers\":[{\"magFilter\":9729,\"minFilter\":9987,\"wrapS\":10497,\"wrapT\":33071}],"
             "\"images\":[{\"bufferView\":2,\"mimeType\":\"",
             picture_media_type(mesh.texture_bytes), "\"}]"});
    add({"}"});
    json.append((4 - json.size() % 4) % 4, ' ');
    return json;
}

std::string chunk_header(std::uint64_t length, const char (&type)[5]) {
    unsigned char bytes[8];
    store_u32(bytes, static_cast<std::uint32_t>(length));
    std::memcpy(bytes + 4, type, 4);
    return std::string(reinterpret_cast<const char*>(bytes), sizeof bytes);
}

// Side grid vertices [first, last): column n_circum of a full turn takes
// column 0's geometry, so that the seam's copies lie exactly on it. The
// records are filled in two passes, positions with texture coordinates and
// then normals, straight into room made for all of them.
void format_grid(const cylinder_mesh& mesh, std::uint64_t first, std::uint64_t last, output_buffer& out) {
    const auto count = static_cast<std::size_t>(last - first);
    out.make_room(count * vertex_bytes);
    unsigned char* const records = reinterpret_cast<unsigned char*>(out.data() + out.used);
    unsigned char* record = records;
    for_each_grid_column(
        mesh, first, last, true, [&](std::int32_t m, std::int32_t k0, std::int32_t k1, const ring_table& table) {
            const column_geometry g = column_at(mesh, m == mesh.n_circum && full_turn(mesh) ? 0 : m);
            const double u = static_cast<double>(m) / mesh.n_circum;
            for (std::int32_t k = k0; k < k1; ++k, record += vertex_bytes) {
                store_f32_vertex(record, vertex_on_ring(mesh, g, k, table[k]));
                const texture_coordinate uv = as_stored(mesh, {u, static_cast<double>(k) / mesh.n_high});
                store_f32(store_f32(record + uv_at, uv.u), 1.0 - uv.v);
            }
        });
    record = records + normal_at;
    side_normals(mesh, first, last, [&](const vertex* normals, std::size_t n) {
        for (std::size_t i = 0; i < n; ++i, record += vertex_bytes) store_f32_vertex(record, normals[i]);
    });
    out.used += count * vertex_bytes;
}

// The three vertices of every triangle of end slots [first, last).
void format_end_vertices(const cylinder_mesh& mesh, std::uint64_t first, std::uint64_t last, output_buffer& out) {
    std::vector<triangle_indices> triangles;
    column_cache cache;
    for (std::uint64_t e = first; e < last; ++e) {
        split_slot_triangles(mesh, end_slot(mesh, e), triangles);
        for (const triangle_indices& t : triangles) {
            const std::uint64_t corners[3] = {t.a, t.b, t.c};
            vertex p[3];
            for (int c = 0; c < 3; ++c) p[c] = solid_vertex(mesh, split_vertex_source(mesh, corners[c]), cache);
            vertex n = triangle_normal(p[0], p[1], p[2]);
            if (n.x == 0.0 && n.y == 0.0 && n.z == 0.0) n = {0.0, 1.0, 0.0};  // no area: any unit vector
            for (int c = 0; c < 3; ++c) {
                const texture_coordinate uv = split_vertex_uv(mesh, corners[c]);
                unsigned char record[vertex_bytes];
                store_f32_vertex(record, p[c]);
                store_f32_vertex(record + normal_at, n);
                store_f32(store_f32(record + uv_at, uv.u), 1.0 - uv.v);
                out.make_room(vertex_bytes);
                out.append(record, vertex_bytes);
            }
        }
    }
}

void put_index_triangle(output_buffer& out, std::uint64_t a, std::uint64_t b, std::uint64_t c) {
    unsigned char bytes[12];
    store_u32(store_u32(store_u32(bytes, static_cast<std::uint32_t>(a)), static_cast<std::uint32_t>(b)),
              static_cast<std::uint32_t>(c));
    out.make_room(12);
    out.append(bytes, sizeof bytes);
}

// Cells [first, last), cell (i, j) being number i * n_high + j: A B C and
// C B D in the grid, whose column i + 1 is never wrapped.
void format_cell_indices(const cylinder_mesh& mesh, std::uint64_t first, std::uint64_t last, output_buffer& out) {
    const auto high = static_cast<std::uint64_t>(mesh.n_high);
    for (std::uint64_t cell = first; cell < last;) {
        const std::uint64_t column = cell / high, column_end = std::min(last, (column + 1) * high);
        const std::uint64_t a = column * rings(mesh) + cell % high;
        // A column's indices go straight into room made for all of them.
        const std::uint64_t cells = column_end - cell;
        out.make_room(static_cast<std::size_t>(cells) * 24);
        unsigned char* at = reinterpret_cast<unsigned char*>(out.data() + out.used);
        put_column_cells(mesh, a, a + rings(mesh), cells, [&](std::uint64_t p, std::uint64_t q, std::uint64_t r) {
            at = store_u32(store_u32(store_u32(at, static_cast<std::uint32_t>(p)), static_cast<std::uint32_t>(q)),
                           static_cast<std::uint32_t>(r));
        });
        out.used += static_cast<std::size_t>(cells) * 24;
        cell = column_end;
    }
}

void format_end_indices(const cylinder_mesh& mesh, std::uint64_t first, std::uint64_t last, output_buffer& out) {
    std::uint64_t v = grid_vertices(mesh) + 3 * end_triangles_before(mesh, first);
    const std::uint64_t end = grid_vertices(mesh) + 3 * end_triangles_before(mesh, last);
    for (; v < end; v += 3) put_index_triangle(out, v, v + 1, v + 2);
}

// The end slots hold up to 2 n_high + 4 triangles (an arc's bore), three
// vertices each.
std::size_t end_slot_bytes(const cylinder_mesh& mesh, std::size_t per_vertex) {
    return static_cast<std::size_t>(most_slot_triangles(mesh)) * 3 * per_vertex;
}

// End slots per piece: about a megabyte of them, at least one.
std::uint64_t end_slots_per_piece(const cylinder_mesh& mesh) {
    return std::max<std::uint64_t>(1, (std::uint64_t{1} << 20) / end_slot_bytes(mesh, vertex_bytes));
}

// The glTF view of the mesh: y up.
cylinder_mesh glb_oriented(const cylinder_mesh& mesh) {
    cylinder_mesh y_up = mesh;
    y_up.up_y = true;
    return y_up;
}

}  // namespace

std::uint64_t glb_file_bytes(const cylinder_mesh& mesh) {
    const glb_layout l = layout_of(mesh);
    // The JSON text runs to well under 4 kB beside the data.
    return 12 + 8 + 4096 + 8 + l.bin();
}

namespace {

// The buffer's sections: vertex records, indices and the picture.
std::vector<output_section> buffer_sections(const cylinder_mesh& mesh, const glb_layout& l) {
    std::vector<output_section> sections;
    sections.push_back(
        {grid_vertices(mesh), vertices_per_piece,
         [&](std::uint64_t first, std::uint64_t last, output_buffer& out) { format_grid(mesh, first, last, out); },
         vertex_bytes});
    sections.push_back({end_slot_count(mesh), end_slots_per_piece(mesh),
                        [&](std::uint64_t first, std::uint64_t last, output_buffer& out) {
                            format_end_vertices(mesh, first, last, out);
                        },
                        end_slot_bytes(mesh, vertex_bytes)});
    sections.push_back({side_cells(mesh), cells_per_piece,
                        [&](std::uint64_t first, std::uint64_t last, output_buffer& out) {
                            format_cell_indices(mesh, first, last, out);
                        },
                        24});
    sections.push_back({end_slot_count(mesh), end_slots_per_piece(mesh),
                        [&](std::uint64_t first, std::uint64_t last, output_buffer& out) {
                            format_end_indices(mesh, first, last, out);
                        },
                        end_slot_bytes(mesh, 4)});
    if (l.image > 0)
        sections.push_back(text_section(std::string(mesh.texture_bytes) + std::string(l.image_padded - l.image, '\0')));
    return sections;
}

// A file name as a URI reference: unreserved characters as they are, every
// other byte percent-encoded.
std::string uri_of(const std::string& name) {
    std::string uri;
    for (const char c : name) {
        const auto b = static_cast<unsigned char>(c);
        if (std::isalnum(b) || c == '-' || c == '.' || c == '_' || c == '~') {
            uri += c;
        } else {
            char escaped[4];
            std::snprintf(escaped, sizeof escaped, "%%%02X", b);
            uri += escaped;
        }
    }
    return uri;
}

}  // namespace

std::string gltf_buffer_file(const char* gltf_name) {
    const std::string name = gltf_name;
    const std::size_t length = name.size();
    if (length > 5 && kind_from_name(gltf_name) == KIND_GLTF) return name.substr(0, length - 5) + ".bin";
    return name + ".bin";
}

void write_glb(const cylinder_mesh& given, const char* output_name, const output_options& options) {
    const cylinder_mesh mesh = glb_oriented(given);
    const glb_layout l = layout_of(mesh);
    const std::string json = json_text(mesh, l, options.threads);
    const std::uint64_t total = 12 + 8 + json.size() + 8 + l.bin();
    unsigned char header[12] = {'g', 'l', 'T', 'F'};
    store_u32(store_u32(header + 4, 2), static_cast<std::uint32_t>(total));
    std::vector<output_section> sections = {
        text_section(std::string(reinterpret_cast<const char*>(header), sizeof header) +
                     chunk_header(json.size(), "JSON") + json + chunk_header(l.bin(), "BIN\0"))};
    for (output_section& section : buffer_sections(mesh, l)) sections.push_back(std::move(section));
    write_mesh_file(output_name, "wb", sections, options);
}

void write_gltf(const cylinder_mesh& given, const char* output_name, const output_options& options) {
    const cylinder_mesh mesh = glb_oriented(given);
    const glb_layout l = layout_of(mesh);
    const std::string buffer = gltf_buffer_file(output_name);
    const std::string uri = uri_of(std::filesystem::path(buffer).filename().string());
    const std::string json = json_text(mesh, l, options.threads, &uri);
    // The JSON waits in its temporary while the buffer is written; it takes
    // its name once the buffer has taken its own, so that a failed run
    // keeps the earlier pair.
    output_file json_file = create_output(output_name, "wb");
    if (std::fwrite(json.data(), 1, json.size(), json_file.get()) != json.size())
        fail_with_errno("Could not write output file ");
    write_mesh_file(buffer.c_str(), "wb", buffer_sections(mesh, l), options);
    finish_output(json_file);
}

}  // namespace zeb
