/*
 * Reads STL, OBJ, PLY and binary glTF files back into vertices and triangles, so that tests can
 * judge what a reader would see. parse picks the reader by kind; the binary ones decode their
 * fields through f32_at and u32_at, and each returns a read_mesh of its own, so no state is shared
 * between calls. Format rules are checked on the way with EXPECT macros, which record a failure
 * and let the reading go on, while a vertex index out of range throws from at(). The checks of
 * closedness and volume then work from the triangles alone, whose corner coordinates the readers
 * have already filled in.
 */
#include "mesh_readers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>
#include <sstream>

float f32_at(const std::string& bytes, std::size_t at) {
    float f;
    // Copied rather than read through a cast pointer, because the offset need not be a multiple of
    // four: the second STL record's first corner starts at byte 146.
    std::memcpy(&f, bytes.data() + at, 4);
    return f;
}

std::uint32_t u32_at(const std::string& bytes, std::size_t at) {
    // Lowest byte first, whatever the host's order: 2C 01 00 00 gives 300. The cast to unsigned
    // char comes first because a negative char would otherwise spread its sign over the higher
    // bytes.
    return static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at])) |
           static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + 1])) << 8 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + 2])) << 16 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + 3])) << 24;
}

read_mesh parse_stl(const std::string& bytes) {
    read_mesh mesh;
    const std::uint32_t count = u32_at(bytes, 80);
    // An 80-byte header and a four-byte count, then 50 bytes a triangle: two triangles make 184
    // bytes.
    EXPECT_EQ(bytes.size(), 84 + 50 * std::size_t{count});
    // ASCII STL begins with this word, so a binary header that did too could be taken for text.
    EXPECT_NE(bytes.compare(0, 5, "solid"), 0);
    for (std::uint32_t t = 0; t < count; ++t) {
        const std::size_t at = 84 + 50 * std::size_t{t};
        triangle tri{};
        // The record's first 12 bytes, the facet normal, are passed over; corner k starts at 12 +
        // 12 * k, so corner 2 is at 36 to 47.
        for (int k = 0; k < 3; ++k)
            tri.v[k] = {f32_at(bytes, at + 12 + 12 * k), f32_at(bytes, at + 16 + 12 * k),
                        f32_at(bytes, at + 20 + 12 * k)};
        EXPECT_EQ(bytes[at + 48], 0);
        EXPECT_EQ(bytes[at + 49], 0);
        mesh.triangles.push_back(tri);
    }
    return mesh;
}

namespace {

// "a", "a/t", "a//n" or "a/t/n", numbered from 1.
void read_corner(const std::string& word, triangle& t, int k) {
    // Each slash moves on to the next number, and a part left out stays 0. The word must hold only
    // digits and at most two slashes.
    std::uint64_t parts[3] = {0, 0, 0};
    std::size_t part = 0;
    for (char c : word) {
        if (c == '/')
            ++part;
        else
            parts[part] = parts[part] * 10 + static_cast<std::uint64_t>(c - '0');
    }
    // From 1-based to 0-based. A part left out wraps to the largest 64-bit value, so "12//7" gives
    // index 11, normal 6 and a uv that must not be used as a subscript.
    t.index[k] = parts[0] - 1;
    t.uv[k] = parts[1] - 1;
    t.normal[k] = parts[2] - 1;
}

}  // namespace

read_mesh parse_obj(const std::string& text) {
    read_mesh mesh;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        std::istringstream words(line);
        std::string tag;
        words >> tag;
        if (tag == "v" || tag == "vn") {
            vertex v{};
            words >> v.x >> v.y >> v.z;
            (tag == "v" ? mesh.vertices : mesh.normals).push_back(v);
        } else if (tag == "vt") {
            std::array<double, 2> uv{};
            words >> uv[0] >> uv[1];
            mesh.uvs.push_back(uv);
        } else if (tag == "f") {
            triangle t{};
            std::string word;
            for (int k = 0; k < 3; ++k) {
                words >> word;
                read_corner(word, t, k);
            }
            // The read has to fail here: a fourth word would mean a polygon, of which only the
            // first three corners were kept.
            EXPECT_FALSE(words >> word) << "a face of more than three corners: " << line;
            mesh.triangles.push_back(t);
        }
    }
    // Corners are looked up once the whole text is read, so a face may stand before its vertices.
    // at() throws on an index past the list, the wrapped value of a missing number included.
    for (triangle& t : mesh.triangles)
        for (int k = 0; k < 3; ++k) t.v[k] = mesh.vertices.at(t.index[k]);
    return mesh;
}

read_mesh parse_ply(const std::string& bytes) {
    read_mesh mesh;
    const std::size_t end = bytes.find("end_header\n");
    std::istringstream header(bytes.substr(0, end));
    std::size_t vertices = 0, faces = 0;
    std::vector<std::string> properties;  // of the vertex element
    bool in_vertex = false;
    for (std::string line; std::getline(header, line);) {
        char name[64];
        // The element line last seen decides whose properties follow, so the face element's are
        // not counted into the vertex.
        if (std::sscanf(line.c_str(), "element vertex %zu", &vertices) == 1)
            in_vertex = true;
        else if (std::sscanf(line.c_str(), "element face %zu", &faces) == 1)
            in_vertex = false;
        else if (in_vertex && std::sscanf(line.c_str(), "property float %63s", name) == 1)
            properties.push_back(name);
    }
    // Four bytes for each float property: x, y, z, nx, ny, nz, s and t make 32. A property of
    // another type is not counted, and the size check below would then fail.
    const std::size_t stride = 4 * properties.size();
    // 11 is the length of "end_header" with its newline; the vertex data starts right after it.
    std::size_t at = end + 11;
    // A face takes 13 bytes: one for the corner count and three four-byte indices.
    EXPECT_EQ(bytes.size(), at + stride * vertices + 13 * faces);
    for (std::size_t i = 0; i < vertices; ++i, at += stride) {
        std::map<std::string, double> value;
        // Values are filed under their property names, so the order in which the header declares
        // them does not matter.
        for (std::size_t p = 0; p < properties.size(); ++p) value[properties[p]] = f32_at(bytes, at + 4 * p);
        mesh.vertices.push_back({value["x"], value["y"], value["z"]});
        if (value.count("nx")) mesh.normals.push_back({value["nx"], value["ny"], value["nz"]});
        if (value.count("s")) mesh.uvs.push_back({value["s"], value["t"]});
    }
    for (std::size_t i = 0; i < faces; ++i, at += 13) {
        EXPECT_EQ(bytes[at], 3);
        triangle t{};
        for (int k = 0; k < 3; ++k) {
            t.index[k] = t.uv[k] = t.normal[k] = u32_at(bytes, at + 1 + 4 * k);
            t.v[k] = mesh.vertices.at(t.index[k]);
        }
        mesh.triangles.push_back(t);
    }
    return mesh;
}

namespace {

// The numbers that follow each "key": in the JSON text, in order.
std::vector<std::uint64_t> numbers_after(const std::string& json, const std::string& key) {
    std::vector<std::uint64_t> found;
    const std::string quoted = "\"" + key + "\":";
    // Twenty characters hold the longest 64-bit number, and stoull stops at the first character
    // that is no digit. A value that does not start with a number makes it throw.
    for (std::size_t at = json.find(quoted); at != std::string::npos; at = json.find(quoted, at + 1))
        found.push_back(std::stoull(json.substr(at + quoted.size(), 20)));
    return found;
}

// The objects of the JSON array named `key`, each as its text: split at
// the braces of the array's own depth.
std::vector<std::string> objects_of(const std::string& json, const std::string& key) {
    std::vector<std::string> found;
    std::size_t at = json.find("\"" + key + "\":[");
    if (at == std::string::npos) return found;
    // Steps over the two quotes, the colon and the bracket as well as the key, so depth 0 is the
    // inside of the array.
    at += key.size() + 4;
    int depth = 0;
    std::size_t start = at;
    for (; at < json.size(); ++at) {
        const char c = json[at];
        // In {"a":[1]},{"b":2}] the depth goes 1, 2, 1, 0 and the first object is stored whole,
        // its inner list included. The bracket that closes the array takes the depth to -1 and
        // ends the scan.
        if ((c == '{' || c == '[') && depth++ == 0) start = at;
        if ((c == '}' || c == ']') && --depth == 0) found.push_back(json.substr(start, at + 1 - start));
        if (depth < 0) break;
    }
    return found;
}

// The whole number after "key": in an object's text, or `otherwise`.
std::uint64_t number_in(const std::string& object, const std::string& key, std::uint64_t otherwise) {
    const std::vector<std::uint64_t> found = numbers_after(object, key);
    return found.empty() ? otherwise : found.front();
}

}  // namespace

read_mesh parse_glb(const std::string& bytes) {
    read_mesh mesh;
    EXPECT_EQ(bytes.substr(0, 4), "glTF");
    EXPECT_EQ(u32_at(bytes, 4), 2u);
    EXPECT_EQ(u32_at(bytes, 8), bytes.size());
    const std::uint32_t json_length = u32_at(bytes, 12);
    EXPECT_EQ(bytes.substr(16, 4), "JSON");
    EXPECT_EQ(json_length % 4, 0u);
    const std::string json = bytes.substr(20, json_length);
    // The second chunk's start: 12 bytes of file header and 8 of chunk header come before the
    // JSON. Its length is at bin, its type at bin + 4 and its data at bin + 8.
    const std::size_t bin = 20 + json_length;
    // The length is given because the chunk type ends in a zero byte, which a plain C string would
    // drop.
    EXPECT_EQ(bytes.substr(bin + 4, 4), std::string("BIN\0", 4));
    EXPECT_EQ(bin + 8 + u32_at(bytes, bin), bytes.size());
    // Accessors and buffer views read as a glTF reader reads them: an
    // accessor's values start at its view's offset plus its own, one every
    // byteStride bytes (or tightly packed), and must lie within the view.
    const std::vector<std::string> accessors = objects_of(json, "accessors"), views = objects_of(json, "bufferViews");
    const std::uint64_t attribute[4] = {numbers_after(json, "POSITION").at(0), numbers_after(json, "NORMAL").at(0),
                                        numbers_after(json, "TEXCOORD_0").at(0), numbers_after(json, "indices").at(0)};
    struct values {
        std::size_t at;  // in the file
        std::size_t stride;
        std::uint64_t count;
    };
    // The values of accessor a, of `width` four-byte components.
    const auto data_of = [&](std::uint64_t a, std::size_t width) {
        const std::string& accessor = accessors.at(a);
        // An accessor without a bufferView gets an index no list can have, so at() throws instead
        // of reading view 0.
        const std::string& view = views.at(number_in(accessor, "bufferView", UINT64_MAX));
        const std::uint64_t count = number_in(accessor, "count", 0), start = number_in(accessor, "byteOffset", 0);
        const std::size_t stride = number_in(view, "byteStride", 4 * width);
        EXPECT_GE(stride, 4 * width);
        // With a count of 0, count - 1 would wrap round.
        if (count > 0) {
            // The last value needs only its own width, not a full stride: ten normals at offset 12
            // with stride 32 end at 12 + 32 * 9 + 12 = 312, within a view of 320 bytes.
            EXPECT_LE(start + stride * (count - 1) + 4 * width, number_in(view, "byteLength", 0));
        }
        return values{bin + 8 + number_in(view, "byteOffset", 0) + start, stride, count};
    };
    const values positions = data_of(attribute[0], 3), normals = data_of(attribute[1], 3),
                 uvs = data_of(attribute[2], 2);
    const auto [indices, index_stride, index_count] = data_of(attribute[3], 1);
    // The triangle loop below steps four bytes an index, so the indices have to be tightly packed.
    EXPECT_EQ(index_stride, 4u);
    const std::uint64_t vertex_count = positions.count;
    EXPECT_EQ(normals.count, vertex_count);
    EXPECT_EQ(uvs.count, vertex_count);
    for (std::uint64_t v = 0; v < vertex_count; ++v) {
        const std::size_t p = positions.at + positions.stride * v, n = normals.at + normals.stride * v,
                          t = uvs.at + uvs.stride * v;
        mesh.vertices.push_back({f32_at(bytes, p), f32_at(bytes, p + 4), f32_at(bytes, p + 8)});
        mesh.normals.push_back({f32_at(bytes, n), f32_at(bytes, n + 4), f32_at(bytes, n + 8)});
        mesh.uvs.push_back({f32_at(bytes, t), f32_at(bytes, t + 4)});
    }
    // The positions' bounds the JSON declares (readers place and cull by
    // them) are exactly the data's: the first accessor is POSITION's.
    EXPECT_EQ(attribute[0], 0u);
    const auto coordinate = [](const vertex& v, int axis) { return axis == 0 ? v.x : axis == 1 ? v.y : v.z; };
    for (const std::string key : {"min", "max"}) {
        const std::size_t at = json.find("\"" + key + "\":[");
        EXPECT_NE(at, std::string::npos) << key;
        if (at == std::string::npos || mesh.vertices.empty()) continue;
        const char* text = json.c_str() + at + key.size() + 4;
        for (int axis = 0; axis < 3; ++axis) {
            char* end = nullptr;
            const double declared = std::strtod(text, &end);
            // strtod stops at the comma after the number; one more character leads to the next
            // axis.
            text = end + 1;
            double low = coordinate(mesh.vertices[0], axis), high = low;
            for (const vertex& v : mesh.vertices) {
                low = std::min(low, coordinate(v, axis));
                high = std::max(high, coordinate(v, axis));
            }
            // Compared without tolerance: the declared decimal must read back as the very value of
            // the stored float.
            EXPECT_EQ(declared, key == "min" ? low : high) << key << " of axis " << axis;
        }
    }
    // Written as a sum because index_count - 2 would wrap for fewer than two indices. Seven
    // indices give triangles at 0 and 3, and the odd one is left out.
    for (std::uint64_t i = 0; i + 2 < index_count; i += 3) {
        triangle t{};
        for (int k = 0; k < 3; ++k) {
            t.index[k] = t.uv[k] = t.normal[k] = u32_at(bytes, indices + 4 * (i + static_cast<std::uint64_t>(k)));
            t.v[k] = mesh.vertices.at(t.index[k]);
        }
        mesh.triangles.push_back(t);
    }
    return mesh;
}

read_mesh parse(mesh_kind kind, const std::string& bytes) {
    switch (kind) {
        case KIND_STL:
            return parse_stl(bytes);
        case KIND_OBJ:
            return parse_obj(bytes);
        case KIND_GLB:
            return parse_glb(bytes);
        // Any kind not named above is read as PLY, so callers should pass only kinds that have a
        // reader here.
        default:
            return parse_ply(bytes);
    }
}

int unpaired_edges(const read_mesh& mesh, bool by_index) {
    using key = std::array<double, 6>;
    std::map<key, int> edges;
    for (const triangle& t : mesh.triangles)
        for (int k = 0; k < 3; ++k) {
            const int l = (k + 1) % 3;
            // Both forms keep the start in the first three places and the end in the last three,
            // so one swap of halves reverses either. Coordinates must match exactly; corners that
            // differ by a rounding error count as different points.
            const key e = by_index ? key{double(t.index[k]), 0, 0, double(t.index[l]), 0, 0}
                                   : key{t.v[k].x, t.v[k].y, t.v[k].z, t.v[l].x, t.v[l].y, t.v[l].z};
            ++edges[e];
        }
    int bad = 0;
    for (const auto& [e, n] : edges) {
        const key reverse{e[3], e[4], e[5], e[0], e[1], e[2]};
        const auto other = edges.find(reverse);
        // Counted per distinct directed edge: a lone triangle gives 3, and an edge that runs twice
        // one way and once back gives 2, one for each direction.
        if (n != 1 || other == edges.end() || other->second != 1) ++bad;
    }
    return bad;
}

// A mesh without triangles has no edges and passes, so a test that needs a surface must also check
// that there is one.
void expect_watertight(const read_mesh& mesh, bool by_index, const std::string& label) {
    EXPECT_EQ(unpaired_edges(mesh, by_index), 0) << label << ": edges not shared by exactly two opposite triangles";
}

double volume(const read_mesh& mesh) {
    double sum = 0;
    for (const triangle& t : mesh.triangles) {
        const vertex &a = t.v[0], &b = t.v[1], &c = t.v[2];
        // a . (b x c) is six times the signed volume of the tetrahedron from the origin to the
        // triangle. For corners (1,0,0), (0,1,0), (0,0,1) it is 1, a volume of 1/6. The parts
        // outside the body cancel only if the surface is closed.
        sum += a.x * (b.y * c.z - b.z * c.y) - a.y * (b.x * c.z - b.z * c.x) + a.z * (b.x * c.y - b.y * c.x);
    }
    return sum / 6;
}

void cell_vertices(const cylinder_mesh& mesh, std::int32_t i, std::int32_t j, vertex& a, vertex& b, vertex& c,
                   vertex& d) {
    // a and b lie on row j, c and d on row j + 1, with the left column first in each pair. Column
    // i + 1 is asked for as it is, with no wrap to column 0 made here.
    const column_geometry left = column_at(mesh, i);
    const column_geometry right = column_at(mesh, i + 1);
    a = vertex_at(mesh, left, j);
    b = vertex_at(mesh, right, j);
    c = vertex_at(mesh, left, j + 1);
    d = vertex_at(mesh, right, j + 1);
}
