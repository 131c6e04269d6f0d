// The closed solids: the bytes of the three kinds, watertightness, volume,
// and the side being the triangle files' mesh vertex for vertex.
#include <cmath>
#include <cstring>
#include <map>
#include <random>
#include <sstream>

#include "mesh/kinds.h"
#include "mesh/mesh.h"
#include "mesh/solid.h"
#include "mesh_readers.h"
#include "support.h"

namespace {

double prism(int n, double r, double height) { return n / 2.0 * r * r * std::sin(2 * M_PI / n) * height; }

class SolidTest : public scratch_test {
protected:
    std::vector<float> samples;
    cylinder_mesh mesh;

    void set(std::vector<float> field, std::uint32_t xsize, std::uint32_t ysize, double rad1, double rad2,
             double height, int n_circum, int n_high, double bore = 0) {
        samples = std::move(field);
        mesh = cylinder_mesh{samples.data(), xsize, ysize, rad1, rad2, height, n_circum, n_high, bore};
    }
    std::string write(mesh_kind kind, const char* name) {
        const call_result r = capture([&] { return write_cylinder(mesh, kind, path(name).c_str(), {}); });
        EXPECT_EQ(r.status, 0) << r.err;
        return read_file(path(name));
    }
};

constexpr mesh_kind solid_kinds[] = {KIND_STL, KIND_OBJ, KIND_PLY};
// With the glTF binary, whose y is up and whose vertices are split where
// normals change, so that it is closed by position only. Every closed kind
// read from one file: the glTF JSON form's content is the binary's (its own
// test compares them).
const std::vector<mesh_kind> closed_kinds = [] {
    std::vector<mesh_kind> kinds;
    for (const kind_record& record : kind_records())
        if (record.closed && record.kind != KIND_GLTF) kinds.push_back(record.kind);
    return kinds;
}();
bool shares_vertices(mesh_kind kind) { return kind == KIND_OBJ || kind == KIND_PLY; }

}  // namespace

TEST_F(SolidTest, ThreeByOneCellObjInFull) {
    set({0.5f}, 1, 1, 1, 3, 1.5, 3, 1);
    EXPECT_EQ(write(KIND_OBJ, "m.obj"),
              "# Bumpy cylinder from a heightfield, written by zeb\n"
              // The vertices' float32 values (numpy's str(float32(x))):
              // -1.000000000000002 and -0.9999999999999962 are -1, and
              // +-1.7320508075688... are +-1.7320508.
              "v 2 0 0\n"
              "v 2 0 1.5\n"
              "v -1 1.7320508 0\n"
              "v -1 1.7320508 1.5\n"
              "v -1 -1.7320508 0\n"
              "v -1 -1.7320508 1.5\n"
              "v 0 0 0\n"
              "v 0 0 1.5\n"
              "f 1 3 2\nf 2 3 4\nf 7 3 1\nf 8 2 4\n"
              "f 3 5 4\nf 4 5 6\nf 7 5 3\nf 8 4 6\n"
              "f 5 1 6\nf 6 1 2\nf 7 1 5\nf 8 6 2\n");
}

TEST_F(SolidTest, ThreeByOneCellStlAndPlyBytes) {
    set({0.5f}, 1, 1, 1, 3, 1.5, 3, 1);
    const vertex v[] = {{2, 0, 0},
                        {2, 0, 1.5},
                        {-1.000000000000002, 1.732050807568876, 0},
                        {-1.000000000000002, 1.732050807568876, 1.5},
                        {-0.9999999999999962, -1.7320508075688794, 0},
                        {-0.9999999999999962, -1.7320508075688794, 1.5},
                        {0, 0, 0},
                        {0, 0, 1.5}};
    const int faces[12][3] = {{0, 2, 1}, {1, 2, 3}, {6, 2, 0}, {7, 1, 3}, {2, 4, 3}, {3, 4, 5},
                              {6, 4, 2}, {7, 3, 5}, {4, 0, 5}, {5, 0, 1}, {6, 0, 4}, {7, 5, 1}};
    auto f32 = [](double d) {
        const float f = static_cast<float>(d);
        std::string b(4, '\0');
        std::memcpy(b.data(), &f, 4);
        return b;
    };
    auto u32 = [](std::uint32_t n) {
        return bytes({int(n & 0xff), int(n >> 8 & 0xff), int(n >> 16 & 0xff), int(n >> 24)});
    };

    std::string ply =
        "ply\nformat binary_little_endian 1.0\ncomment Bumpy cylinder from a heightfield, written by zeb\n"
        "element vertex 8\nproperty float x\nproperty float y\nproperty float z\nelement face 12\n"
        "property list uchar int vertex_indices\nend_header\n";
    for (const vertex& p : v) ply += f32(p.x) + f32(p.y) + f32(p.z);
    for (const auto& f : faces) ply += std::string(1, '\3') + u32(f[0]) + u32(f[1]) + u32(f[2]);
    EXPECT_EQ(write(KIND_PLY, "m.ply"), ply);

    const std::string stl = write(KIND_STL, "m.stl");
    std::string header = "Binary STL of a bumpy cylinder from a heightfield, written by zeb";
    header.resize(80, '\0');
    std::string expected = header + u32(12);
    for (const auto& f : faces) {
        const vertex &a = v[f[0]], &b = v[f[1]], &c = v[f[2]];
        const double nx = (b.y - a.y) * (c.z - a.z) - (b.z - a.z) * (c.y - a.y);
        const double ny = (b.z - a.z) * (c.x - a.x) - (b.x - a.x) * (c.z - a.z);
        const double nz = (b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x);
        const double length = std::sqrt(nx * nx + ny * ny + nz * nz);
        expected += f32(nx / length) + f32(ny / length) + f32(nz / length);
        for (const vertex* p : {&a, &b, &c}) expected += f32(p->x) + f32(p->y) + f32(p->z);
        expected += std::string(2, '\0');
    }
    EXPECT_EQ(stl, expected);
}

TEST_F(SolidTest, EveryKindIsWatertightWithTheVolumeOfItsPrism) {
    struct {
        int n_circum, n_high;
        double bore;
    } cases[] = {{3, 1, 0}, {7, 5, 0}, {64, 3, 0}, {3, 1, 0.5}, {12, 4, 1.25}};
    for (const auto& c : cases)
        for (mesh_kind kind : closed_kinds) {
            set({0.25f, 0.25f, 0.25f, 0.25f}, 2, 2, 1, 3, 2.5, c.n_circum, c.n_high, c.bore);
            const std::string label = std::to_string(c.n_circum) + "x" + std::to_string(c.n_high) + " bore " +
                                      std::to_string(c.bore) + " kind " + std::to_string(kind);
            const read_mesh m = parse(kind, write(kind, "m"));
            const solid_counts counts = count_solid(mesh);
            EXPECT_EQ(m.triangles.size(), counts.triangles) << label;
            expect_watertight(m, shares_vertices(kind), label);
            // The outer radius is 1.5; the prism minus the bore's prism.
            const double expected = prism(c.n_circum, 1.5, 2.5) - prism(c.n_circum, c.bore, 2.5);
            EXPECT_NEAR(volume(m), expected, expected * 1e-6) << label;
        }
}

TEST_F(SolidTest, BumpySolidsStayClosedAndTheirSideIsTheTriangleFilesMesh) {
    std::mt19937 random(3);
    std::uniform_real_distribution<float> sample(0.0f, 1.0f);
    std::vector<float> field(13 * 9);
    for (float& s : field) s = sample(random);
    for (double bore : {0.0, 0.75}) {
        set(field, 13, 9, 1, 2, 3, 17, 6, bore);
        const read_mesh obj = parse(KIND_OBJ, write(KIND_OBJ, "m.obj"));
        expect_watertight(obj, true, "obj");
        expect_watertight(parse(KIND_STL, write(KIND_STL, "m.stl")), false, "stl");
        expect_watertight(parse(KIND_PLY, write(KIND_PLY, "m.ply")), true, "ply");
        EXPECT_GT(volume(obj), 0);
        // Side vertex (m, k) is the corner of the cells, the closing column
        // being column 0 at angle exactly 0.
        for (int m = 0; m < 17; ++m)
            for (int k = 0; k <= 6; ++k) {
                vertex a, b, c, d;
                cell_vertices(mesh, m, k < 6 ? k : 5, a, b, c, d);
                const vertex& corner = k < 6 ? a : c;
                const vertex& v = obj.vertices.at(static_cast<std::size_t>(m) * (mesh.n_high + 1) + k);
                // As the float32 that STL and PLY store: the text reads
                // back as that float.
                EXPECT_EQ(static_cast<float>(v.x), static_cast<float>(corner.x)) << m << "," << k;
                EXPECT_EQ(static_cast<float>(v.y), static_cast<float>(corner.y)) << m << "," << k;
                EXPECT_EQ(static_cast<float>(v.z), static_cast<float>(corner.z)) << m << "," << k;
            }
        EXPECT_EQ(obj.vertices[0].y, 0.0);
    }
}

TEST(SolidProblems, CountsAndRadiiThatEncloseNoVolume) {
    std::vector<float> field = {0.0f, 0.5f, 1.0f, 0.25f};
    struct {
        double rad1, rad2;
        int n_circum, n_high;
        double bore;
        const char* message;
    } cases[] = {
        {1, 2, 2, 5, 0, "zeb: a closed solid needs n_circum of at least 3 and n_high of at least 1\n"},
        {1, 2, 5, 0, 0, "zeb: a closed solid needs n_circum of at least 3 and n_high of at least 1\n"},
        {0, 2, 4, 4, 0, "zeb: a closed solid needs every radius above 0; the smallest is 0\n"},
        {1, -1, 4, 4, 0, "zeb: a closed solid needs every radius above 0; the smallest is -1\n"},
        {1, 2, 4, 4, 1, "zeb: a closed solid needs every radius above 1; the smallest is 1\n"},
        {1, 2, 4, 4, 0.5, nullptr},
        {1, 2, 3, 1, 0, nullptr},
    };
    for (const auto& c : cases) {
        const cylinder_mesh mesh{field.data(), 2, 2, c.rad1, c.rad2, 1, c.n_circum, c.n_high, c.bore};
        const std::optional<std::string> problem = mesh_problem(mesh, KIND_OBJ);
        if (c.message == nullptr) {
            EXPECT_FALSE(problem) << *problem;
        } else {
            EXPECT_EQ(problem.value_or("none"), c.message);
            EXPECT_FALSE(mesh_problem(mesh, KIND_RAW)) << "the triangle files take every mesh";
        }
    }
    // Format limits, checked from the counts alone.
    const cylinder_mesh huge{field.data(), 2, 2, 1, 2, 1, 2000000000, 2000000000, 0};
    EXPECT_EQ(mesh_problem(huge, KIND_STL).value_or("none"),
              "zeb: a binary STL holds at most 4294967295 triangles; this mesh has 8000000004000000000\n");
}

TEST(MeshKinds, ChosenByTheLastFourCharacters) {
    struct {
        const char* name;
        mesh_kind kind;
    } cases[] = {
        {"a.raw", KIND_RAW},     {"a.RAW", KIND_POV}, {"a.inc", KIND_POV}, {"raw", KIND_POV},
        {"a.stl", KIND_STL},     {"A.STL", KIND_STL}, {"a.Obj", KIND_OBJ}, {"a.PLY", KIND_PLY},
        {"a.stl.inc", KIND_POV}, {"stl", KIND_POV},   {".obj", KIND_OBJ},
    };
    for (const auto& c : cases) EXPECT_EQ(kind_from_name(c.name), c.kind) << c.name;
}

// The top end lies exactly at the top ring's z, 3 * 0.7 / 3 (which is not
// 0.7 in doubles), with and without a bore: the cap is flat.
TEST_F(SolidTest, TheTopCapLiesAtTheTopRingsZ) {
    const double top = 3 * 0.7 / 3;
    ASSERT_NE(top, 0.7) << "the case needs a height that the ring's z rounds off";
    for (const double bore : {0.0, 0.5}) {
        set({0.5f, 0.25f}, 2, 1, 1, 2, 0.7, 5, 3, bore);
        // The solid's vertices as the writers take them, in doubles (the
        // files hold floats, in which the two heights are one).
        std::vector<vertex> vertices;
        for_each_vertex(mesh, 0, count_solid(mesh).vertices, [&](const vertex& v) { vertices.push_back(v); });
        int at_top = 0;
        for (const vertex& v : vertices) {
            EXPECT_TRUE(v.z <= top) << v.z << " bore " << bore;
            if (v.z > 0.5) {
                EXPECT_EQ(v.z, top) << "bore " << bore;
                ++at_top;
            }
        }
        EXPECT_EQ(at_top, bore > 0 ? 10 : 6) << "the top ring and the centre or the inner top ring";
    }
}

// The radius check sees every sample the writer takes: the top ring's last
// row under --no-wrap, NaN samples, and smooth samples as they are rounded
// (a constant 0.1f interpolated between two columns can come out just
// below 0.1f, which only the exact check knows).
TEST(SolidProblems, TheRadiusCheckTakesTheWritersSamples) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Radius = sample (rad1 0, rad2 1).
    std::vector<float> last_row_low = {0.5f, 0.5f, 0.5f, 0.5f, 0.0f, 0.0f};  // 2 x 3, the last row 0
    cylinder_mesh mesh{last_row_low.data(), 2, 3, 0, 1, 1, 3, 2, 0};
    EXPECT_FALSE(mesh_problem(mesh, KIND_STL)) << "the rings wrap to row 0; row 2 is never sampled";
    mesh.no_wrap = true;
    EXPECT_EQ(mesh_problem(mesh, KIND_STL).value_or("none"),
              "zeb: a closed solid needs every radius above 0; the smallest is 0\n");

    std::vector<float> with_nan = {0.5f, nan, 0.5f, 0.5f};
    const cylinder_mesh nan_mesh{with_nan.data(), 2, 2, 0, 1, 1, 4, 2, 0};
    EXPECT_EQ(mesh_problem(nan_mesh, KIND_OBJ).value_or("none"),
              "zeb: a closed solid needs every radius above 0; the smallest is nan\n");

    // Column positions m * 2 / 11 between two samples of 0.1f, each vertex
    // (1 - f) * s + f * s in doubles, as a plain interpolation gives it.
    std::vector<float> tenth = {0.1f, 0.1f};
    const double s = 0.1f;
    double lowest = s;
    for (int m = 0; m < 11; ++m) {
        const double p = m * 2.0 / 11, f = p - std::floor(p);
        lowest = std::min(lowest, (1.0 * (1.0 - f)) * s + (1.0 * f) * s);
    }
    ASSERT_LT(lowest, s) << "the case needs a rounded-down interpolation";
    cylinder_mesh smooth{tenth.data(), 2, 1, 0, 1, 1, 11, 1, lowest};
    smooth.smooth = true;
    EXPECT_EQ(mesh_problem(smooth, KIND_PLY).value_or("none"), "zeb: a closed solid needs every radius above " +
                                                                   zeb::shortest_text(lowest) + "; the smallest is " +
                                                                   zeb::shortest_text(lowest) + "\n");
    smooth.bore = std::nextafter(lowest, 0.0);
    EXPECT_FALSE(mesh_problem(smooth, KIND_PLY));
}

// --mirror and --up y, alone and together, on every solid kind with and
// without a bore: each triangle is the plain one's, its vertices moved by
// the formula ((x, y, z) -> (x, -y, z) mirrored, then -> (x, z, -y) with y
// up) and, mirrored, in swapped order; the solid stays closed with the same
// (positive) volume.
TEST_F(SolidTest, MirrorAndUpYMoveEveryVertexByTheFormula) {
    std::mt19937 random(11);
    std::uniform_real_distribution<float> sample(0.0f, 1.0f);
    std::vector<float> field(9 * 5);
    for (float& s : field) s = sample(random);
    for (const double bore : {0.0, 0.6})
        for (mesh_kind kind : solid_kinds) {
            set(field, 9, 5, 1, 2, 1.5, 11, 4, bore);
            const read_mesh plain = parse(kind, write(kind, "plain"));
            for (const auto& [mirror, up_y] : {std::pair{true, false}, {false, true}, {true, true}}) {
                mesh.mirror = mirror;
                mesh.up_y = up_y;
                const std::string label = "kind " + std::to_string(kind) + " bore " + std::to_string(bore) +
                                          (mirror ? " mirror" : "") + (up_y ? " up y" : "");
                const read_mesh moved = parse(kind, write(kind, "moved"));
                ASSERT_EQ(moved.triangles.size(), plain.triangles.size()) << label;
                const auto move = [&](const vertex& v) {
                    const vertex m{v.x, mirror ? -v.y : v.y, v.z};
                    return up_y ? vertex{m.x, m.z, -m.y} : m;
                };
                int wrong = 0;
                for (std::size_t t = 0; t < plain.triangles.size(); ++t) {
                    const vertex* p = plain.triangles[t].v;
                    const vertex expected[3] = {move(p[0]), move(p[mirror ? 2 : 1]), move(p[mirror ? 1 : 2])};
                    for (int k = 0; k < 3; ++k) {
                        const vertex& got = moved.triangles[t].v[k];
                        if (got.x != expected[k].x || got.y != expected[k].y || got.z != expected[k].z) ++wrong;
                    }
                }
                EXPECT_EQ(wrong, 0) << label;
                expect_watertight(moved, kind != KIND_STL, label);
                EXPECT_NEAR(volume(moved), volume(plain), std::fabs(volume(plain)) * 1e-9) << label;
                EXPECT_GT(volume(moved), 0) << label;
            }
            mesh.mirror = mesh.up_y = false;
        }
}

// Arcs: a wedge without a bore, a curved panel with one, mirrored or not,
// over sectors below and above half a turn. Each is closed (every edge
// twice, once each way), has the triangles it counts, and on a constant
// field the exact volume of its sector of prisms: n triangles of
// r^2 sin(arc / n) / 2 times the height, less the bore's.
TEST_F(SolidTest, ArcsAreClosedWedgesAndPanelsWithTheirSectorsVolume) {
    for (const double arc : {40.0, 180.0, 300.0})
        for (const double bore : {0.0, 0.5})
            for (const auto& [mirror, up_y] : {std::pair{false, false}, {true, false}, {true, true}})
                for (mesh_kind kind : closed_kinds) {
                    set({0.25f, 0.25f, 0.25f, 0.25f}, 2, 2, 1, 3, 2.5, 7, 3, bore);
                    mesh.arc = arc;
                    mesh.mirror = mirror;
                    mesh.up_y = up_y;
                    const std::string label = "arc " + std::to_string(arc) + " bore " + std::to_string(bore) +
                                              (mirror ? " mirror" : "") + (up_y ? " up y" : "") + " kind " +
                                              std::to_string(kind);
                    const read_mesh m = parse(kind, write(kind, "m"));
                    EXPECT_EQ(m.triangles.size(), count_solid(mesh).triangles) << label;
                    expect_watertight(m, shares_vertices(kind), label);
                    const double step = arc * M_PI / 180 / 7;
                    const auto sector = [&](double r) { return 7 * r * r * std::sin(step) / 2 * 2.5; };
                    const double expected = sector(1.5) - sector(bore);
                    EXPECT_NEAR(volume(m), expected, expected * 1e-6) << label;
                }
}
