// Texture coordinates, normals and the glTF binary, read back from the
// files: u from each corner's angle, v from its height, the seam's corners
// on the side of their triangle, normals of unit length pointing out, and
// the solids closed as their formats promise.
#include <algorithm>
#include <cmath>
#include <random>

#include "mesh/mesh.h"
#include "mesh/solid.h"
#include "mesh_readers.h"
#include "support.h"

namespace {

class AttributesTest : public scratch_test {
protected:
    std::vector<float> samples;
    cylinder_mesh mesh;

    void set_random(std::uint32_t xsize, std::uint32_t ysize, int n_circum, int n_high, double bore, double arc) {
        std::mt19937 random(7);
        std::uniform_real_distribution<float> sample(0.0f, 1.0f);
        samples.resize(std::size_t{xsize} * ysize);
        for (float& s : samples) s = sample(random);
        mesh = cylinder_mesh{};
        mesh.field = samples.data();
        mesh.xsize = xsize;
        mesh.ysize = ysize;
        mesh.rad1 = 1;
        mesh.rad2 = 2;
        mesh.height = 3;
        mesh.n_circum = n_circum;
        mesh.n_high = n_high;
        mesh.bore = bore;
        mesh.arc = arc;
    }
    read_mesh write(mesh_kind kind, const char* name) {
        const call_result r = capture([&] { return write_cylinder(mesh, kind, path(name).c_str(), {}); });
        EXPECT_EQ(r.status, 0) << r.err;
        return parse(kind, read_file(path(name)));
    }
};

// A point in the mesh's own frame (glTF writes y up).
vertex own_frame(const vertex& v, mesh_kind kind) { return kind == KIND_GLB ? vertex{v.x, -v.z, v.y} : v; }
// And where its column lies unmirrored: mirrored columns run clockwise.
vertex unmirrored(const vertex& v, const cylinder_mesh& mesh) { return mesh.mirror ? vertex{v.x, -v.y, v.z} : v; }

// Checks every corner's texture coordinates against its position: u is
// the angle over the arc's span (1/2 on the axis), v the height over the
// mesh's (glTF's counted down from the top). A corner at angle 0 of a full
// turn takes u = 1 when its triangle reaches past the half turn.
void expect_coordinates_from_positions(const read_mesh& m, const cylinder_mesh& mesh, mesh_kind kind,
                                       const std::string& label) {
    const double span = mesh.arc * M_PI / 180;
    int wrong = 0;
    for (const triangle& t : m.triangles) {
        bool past_half = false;
        double expected_u[3];
        for (int k = 0; k < 3; ++k) {
            const vertex p = unmirrored(own_frame(t.v[k], kind), mesh);
            double angle = std::atan2(p.y, p.x);
            if (angle < -1e-6) angle += 2 * M_PI;
            const bool on_axis = std::hypot(p.x, p.y) < 1e-6;
            expected_u[k] = on_axis ? 0.5 : std::max(angle, 0.0) / span;
            if (!on_axis && expected_u[k] > 0.5 + 1e-6) past_half = true;
        }
        for (int k = 0; k < 3; ++k) {
            const vertex p = own_frame(t.v[k], kind);
            double u = expected_u[k];
            if (mesh.arc == 360 && past_half && u < 1e-6) u = 1;
            const double v = kind == KIND_GLB ? 1 - p.z / mesh.height : p.z / mesh.height;
            const std::array<double, 2>& got = m.uvs.at(t.uv[k]);
            if (std::fabs(got[0] - u) > 1e-5 || std::fabs(got[1] - v) > 1e-5) {
                if (++wrong <= 3)
                    ADD_FAILURE() << label << ": corner at (" << p.x << ", " << p.y << ", " << p.z << ") has uv ("
                                  << got[0] << ", " << got[1] << "), not (" << u << ", " << v << ")";
            }
        }
    }
    EXPECT_EQ(wrong, 0) << label;
}

// Every normal has unit length and lies on the outer side of its
// triangle's face. A PLY has one normal a vertex, the side's at a cap's rim
// and a wall's edge, so only its side's faces (all corners on the outer
// surface) are held to that.
void expect_outward_unit_normals(const read_mesh& m, const cylinder_mesh& mesh, mesh_kind kind,
                                 const std::string& label) {
    int wrong = 0, checked = 0;
    for (const triangle& t : m.triangles) {
        bool side = true;
        for (const vertex& p : t.v) side = side && std::hypot(p.x, p.y) > std::max(mesh.bore, 1e-9) + 1e-6;
        const vertex face = triangle_normal(t.v[0], t.v[1], t.v[2]);
        for (int k = 0; k < 3; ++k) {
            const vertex& n = m.normals.at(t.normal[k]);
            const double length = std::sqrt(n.x * n.x + n.y * n.y + n.z * n.z);
            if (std::fabs(length - 1) > 1e-6) ++wrong;
            if (kind == KIND_PLY && !side) continue;
            ++checked;
            if (!(n.x * face.x + n.y * face.y + n.z * face.z > 1e-3)) ++wrong;
        }
    }
    EXPECT_GT(checked, 0) << label;
    EXPECT_EQ(wrong, 0) << label << ": normals not of unit length or pointing in";
}

struct shape {
    const char* name;
    double bore, arc;
    bool mirror;
};
constexpr shape shapes[] = {
    {"full turn", 0, 360, false}, {"bored", 0.5, 360, false},   {"wedge", 0, 120, false},
    {"panel", 0.5, 200, false},   {"mirrored", 0.5, 360, true},
};

}  // namespace

TEST_F(AttributesTest, CoordinatesAndNormalsFollowThePositionsInEveryKind) {
    for (const shape& s : shapes)
        for (const mesh_kind kind : {KIND_OBJ, KIND_PLY, KIND_GLB}) {
            set_random(9, 7, 12, 5, s.bore, s.arc);
            mesh.rad1 = 1.6;  // bumps gentle enough for every smooth normal to face out
            mesh.mirror = s.mirror;
            mesh.uv = mesh.normals = true;
            const std::string label = std::string(s.name) + " kind " + std::to_string(kind);
            const read_mesh m = write(kind, "m");
            expect_coordinates_from_positions(m, mesh, kind, label);
            expect_outward_unit_normals(m, mesh, kind, label);
            EXPECT_EQ(m.triangles.size(), count_solid(mesh).triangles) << label;
            // Closed by position everywhere; by index too in an OBJ, whose
            // positions stay shared.
            expect_watertight(m, false, label);
            if (kind == KIND_OBJ) expect_watertight(m, true, label);
            EXPECT_GT(volume(m), 0) << label;
        }
}

TEST_F(AttributesTest, TheSeamIsWrittenTwiceOnlyWithCoordinates) {
    set_random(9, 7, 12, 5, 0.5, 360);
    const solid_counts counts = count_solid(mesh);
    // Without --uv nothing changes: the PLY is closed by index.
    mesh.normals = true;
    read_mesh ply = write(KIND_PLY, "n.ply");
    EXPECT_EQ(ply.vertices.size(), counts.vertices);
    expect_watertight(ply, true, "ply with normals");
    // With it the seam's 6 side vertices and 2 bore vertices come twice.
    mesh.uv = true;
    ply = write(KIND_PLY, "uv.ply");
    EXPECT_EQ(ply.vertices.size(), counts.vertices + 6 + 2);
    EXPECT_GT(unpaired_edges(ply, true), 0);
    const read_mesh obj = write(KIND_OBJ, "uv.obj");
    EXPECT_EQ(obj.vertices.size(), counts.vertices);
    EXPECT_EQ(obj.uvs.size(), counts.vertices + 8);
    // The normals: the split vertices', then the four flat faces' (bottom,
    // top, and the walls an arc would have).
    EXPECT_EQ(obj.normals.size(), counts.vertices + 8 + 4);
}

TEST_F(AttributesTest, SideNormalsOfARoundColumnAreRadialAndCapsAreFlat) {
    set_random(1, 1, 16, 4, 0, 360);
    samples[0] = 0.5f;
    for (const mesh_kind kind : {KIND_OBJ, KIND_PLY, KIND_GLB}) {
        mesh.uv = mesh.normals = true;
        const read_mesh m = write(kind, "round");
        int checked = 0;
        for (const triangle& t : m.triangles)
            for (int k = 0; k < 3; ++k) {
                const vertex p = own_frame(t.v[k], kind), n = own_frame(m.normals.at(t.normal[k]), kind);
                const vertex face = own_frame(triangle_normal(t.v[0], t.v[1], t.v[2]), kind);
                if (std::fabs(face.z) > 0.5) {
                    // A cap's face: glTF splits its rim; OBJ and PLY keep
                    // the side's normal there and the axis's at the hub.
                    if (kind == KIND_GLB || std::hypot(p.x, p.y) < 1e-9) {
                        EXPECT_NEAR(n.z, face.z > 0 ? 1 : -1, 1e-6) << kind;
                        ++checked;
                    }
                    continue;
                }
                const double r = std::hypot(p.x, p.y);
                EXPECT_NEAR(n.x, p.x / r, 1e-6) << kind;
                EXPECT_NEAR(n.y, p.y / r, 1e-6) << kind;
                EXPECT_NEAR(n.z, 0, 1e-6) << kind;
                ++checked;
            }
        EXPECT_GT(checked, 0);
    }
}

TEST_F(AttributesTest, Mesh2CoordinatesRunToOneAcrossTheSeam) {
    set_random(4, 3, 5, 2, 0, 360);
    mesh.uv = true;
    const call_result r = capture([&] { return write_cylinder(mesh, KIND_MESH2, path("m.inc").c_str(), {}); });
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string text = read_file(path("m.inc"));
    const auto block = [&](const std::string& name) {
        const std::size_t start = text.find(name + " { ");
        EXPECT_NE(start, std::string::npos) << name;
        return text.substr(start, text.find('}', start) - start);
    };
    // 6 columns of 3 texture points, u = m / 5, v = k / 2.
    std::vector<std::array<double, 2>> points;
    const std::string uv = block("uv_vectors");
    EXPECT_EQ(uv.substr(0, 15), "uv_vectors { 18");
    for (std::size_t at = uv.find('<'); at != std::string::npos; at = uv.find('<', at + 1)) {
        double u = 0, v = 0;
        std::sscanf(uv.c_str() + at, "<%lf,%lf>", &u, &v);
        points.push_back({u, v});
    }
    ASSERT_EQ(points.size(), 18u);
    for (int m = 0; m <= 5; ++m)
        for (int k = 0; k <= 2; ++k) {
            EXPECT_DOUBLE_EQ(points[std::size_t(m * 3 + k)][0], m / 5.0);
            EXPECT_DOUBLE_EQ(points[std::size_t(m * 3 + k)][1], k / 2.0);
        }
    // Every face's corners lie within one column of each other: the last
    // column's faces take u = 1, not 0.
    const std::string faces = block("uv_indices");
    EXPECT_EQ(faces.substr(0, 15), "uv_indices { 20");
    int count = 0;
    for (std::size_t at = faces.find('<'); at != std::string::npos; at = faces.find('<', at + 1), ++count) {
        int a = 0, b = 0, c = 0;
        std::sscanf(faces.c_str() + at, "<%d,%d,%d>", &a, &b, &c);
        const double low = std::min({points.at(a)[0], points.at(b)[0], points.at(c)[0]});
        const double high = std::max({points.at(a)[0], points.at(b)[0], points.at(c)[0]});
        EXPECT_NEAR(high - low, 0.2, 1e-9) << a << "," << b << "," << c;
    }
    EXPECT_EQ(count, 20);
}

// A phone's photo as its own texture: the heights stand as the picture is
// shown, the texture is drawn as it is stored, and its coordinates follow
// the EXIF orientation, so each vertex's texel (looked up in the stored
// picture as a reader draws it) is the sample its height came from, for all
// eight orientations.
class TextureOrientation : public scratch_test {};

TEST_F(TextureOrientation, EachVertexFindsItsOwnSampleInTheStoredPicture) {
    const std::string stored = read_file(data_path("jpeg/blocks-orientation6-pillow.jpg"));
    const std::string tag("\x01\x12\x00\x03\x00\x00\x00\x01\x00\x06", 10);
    const std::size_t at = stored.find(tag);
    ASSERT_NE(at, std::string::npos);
    const auto with_orientation = [&](int orientation) {
        std::string bytes = stored;
        bytes[at + 9] = static_cast<char>(orientation);
        return bytes;
    };
    heightfield picture;  // as stored: the orientation tag says 1
    std::uint32_t width = 0, height = 0;
    write_file(path("stored.jpg"), with_orientation(1));
    ASSERT_EQ(capture([&] { return load_by_extension(picture, width, height, path("stored.jpg").c_str()); }).status, 0);
    for (int orientation = 1; orientation <= 8; ++orientation) {
        write_file(path("photo.jpg"), with_orientation(orientation));
        const run_result r = run_command("cd " + quote(dir_) + " && " + quote(zeb_command()) +
                                         " --per-sample --upright --no-wrap --texture photo.jpg photo.jpg m.ply 1 2");
        ASSERT_EQ(r.status, 0) << orientation << r.err;
        const read_mesh ply = parse_ply(read_file(path("m.ply")));
        int matched = 0, side = 0;
        for (std::size_t i = 0; i < ply.vertices.size(); ++i) {
            const double radius = std::hypot(ply.vertices[i].x, ply.vertices[i].y);
            if (radius < 0.5) continue;  // the ends' hubs
            ++side;
            // A reader's texel: u across, v up from the stored picture's bottom.
            const auto column = static_cast<std::uint32_t>(
                std::clamp(std::floor(ply.uvs[i][0] * width), 0.0, static_cast<double>(width - 1)));
            const auto row = static_cast<std::uint32_t>(
                std::clamp(std::floor((1 - ply.uvs[i][1]) * height), 0.0, static_cast<double>(height - 1)));
            matched += std::fabs(picture[std::size_t{row} * width + column] - (radius - 1)) < 0.05;
        }
        ASSERT_GT(side, 400) << orientation;
        // Only texels on the blocks' edges, a half texel off, may differ.
        EXPECT_GT(matched, side * 85 / 100) << "orientation " << orientation << ": " << matched << " of " << side;
    }
}

namespace {

vertex facing(const triangle& t) {
    const vertex& a = t.v[0];
    const vertex& b = t.v[1];
    const vertex& c = t.v[2];
    const vertex u{b.x - a.x, b.y - a.y, b.z - a.z}, w{c.x - a.x, c.y - a.y, c.z - a.z};
    const vertex n{u.y * w.z - u.z * w.y, u.z * w.x - u.x * w.z, u.x * w.y - u.y * w.x};
    const double length = std::sqrt(n.x * n.x + n.y * n.y + n.z * n.z);
    return length > 0 ? vertex{n.x / length, n.y / length, n.z / length} : vertex{0, 0, 0};
}

double dot(const vertex& a, const vertex& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

}  // namespace

// The flat faces' normals, held against the faces' own geometry: every OBJ
// face of one flat normal (caps, rings, an arc's two walls, mirrored or
// not, y up or z up) faces the way its winding does; and a PLY wedge's
// axis vertices take the two walls' outward normals' mean, away from the
// arc's middle.
TEST_F(AttributesTest, FlatNormalsFaceAsTheirFacesDo) {
    for (const bool mirror : {false, true})
        for (const bool up_y : {false, true})
            for (const double bore : {0.0, 0.5}) {
                set_random(9, 7, 12, 5, bore, 100);
                mesh.mirror = mirror;
                mesh.up_y = up_y;
                mesh.normals = true;
                const read_mesh obj = write(KIND_OBJ, "flat.obj");
                // The flat faces' four normals follow the vertices' (bottom,
                // top, first wall, last wall); a face that takes one faces
                // its way.
                ASSERT_GE(obj.normals.size(), 4u);
                const std::size_t flat_normals = obj.normals.size() - 4;
                int flat = 0;
                for (const triangle& t : obj.triangles) {
                    if (t.normal[0] < flat_normals) continue;
                    EXPECT_EQ(t.normal[0], t.normal[1]);
                    EXPECT_EQ(t.normal[1], t.normal[2]);
                    const vertex f = facing(t);
                    if (dot(f, f) == 0) continue;  // no area
                    ++flat;
                    EXPECT_GT(dot(obj.normals[t.normal[0]], f), 0.999)
                        << "flat normal " << t.normal[0] - flat_normals << " mirror " << mirror << " up_y " << up_y
                        << " bore " << bore;
                }
                EXPECT_GT(flat, 20) << mirror << up_y << bore;
            }
    // The wedge's axis: between its walls, away from the middle at 50
    // degrees round: (-cos 50, -sin 50, 0), mirrored (-cos 50, sin 50, 0).
    for (const bool mirror : {false, true}) {
        set_random(9, 7, 12, 5, 0, 100);
        mesh.mirror = mirror;
        mesh.normals = true;
        const read_mesh ply = write(KIND_PLY, "wedge.ply");
        const double half = 50 * M_PI / 180;
        const vertex away{-std::cos(half), mirror ? std::sin(half) : -std::sin(half), 0};
        int axis = 0;
        for (std::size_t v = 0; v < ply.vertices.size(); ++v) {
            if (std::hypot(ply.vertices[v].x, ply.vertices[v].y) > 1e-9) continue;
            ++axis;
            EXPECT_GT(dot(ply.normals[v], away), 0.9999) << "axis vertex " << v << " mirror " << mirror;
        }
        EXPECT_EQ(axis, 6) << "one a ring";
    }
}
