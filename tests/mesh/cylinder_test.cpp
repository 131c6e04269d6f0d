// Geometry and text of the cylinder mesh.
#include <cmath>
#include <random>
#include <sstream>

#include "mesh/mesh.h"
#include "mesh_readers.h"
#include "support.h"

namespace {

// The mesh under test and the samples it points into.
std::vector<float> samples;
cylinder_mesh mesh;
mesh_kind kind = KIND_RAW;

void set_mesh(std::vector<float> field, std::uint32_t xsize, std::uint32_t ysize, double rad1 = 1.0, double rad2 = 2.0,
              double height = 1.0, int n_circum = 10, int n_high = 10, int raw = 1) {
    samples = std::move(field);
    mesh = cylinder_mesh{};
    mesh.field = samples.data();
    mesh.xsize = xsize;
    mesh.ysize = ysize;
    mesh.rad1 = rad1;
    mesh.rad2 = rad2;
    mesh.height = height;
    mesh.n_circum = n_circum;
    mesh.n_high = n_high;
    kind = raw ? KIND_RAW : KIND_POV;
}

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

double radius(const vertex& v) { return std::hypot(v.x, v.y); }

// Vertex (m, k) of the mesh under test worked out here from the sampling
// rules, not from the product's geometry: column (m mod n_circum) * xsize /
// n_circum and row (k mod n_high) * ysize / n_high, truncated; radius
// (rad2 - rad1) * sample + rad1; angle m * 6.28318530717959 / n_circum;
// z = k * height / n_high.
vertex expected_vertex(int m, int k) {
    const auto column =
        static_cast<std::size_t>((m % mesh.n_circum) * (static_cast<double>(mesh.xsize) / mesh.n_circum));
    const auto row = static_cast<std::size_t>((k % mesh.n_high) * (static_cast<double>(mesh.ysize) / mesh.n_high));
    const double r = (mesh.rad2 - mesh.rad1) * mesh.field[row * mesh.xsize + column] + mesh.rad1;
    const double angle = m * 6.28318530717959 / mesh.n_circum;
    return vertex{std::cos(angle) * r, std::sin(angle) * r, k * mesh.height / mesh.n_high};
}

// The mesh as a plain writer would write it: each cell's corners from the
// formulas above and one snprintf per triangle line.
std::string reference_mesh() {
    std::string text = kind == KIND_RAW ? "ZEB\n" : "/* Include file for POV-Ray : cylinder from heightfield */\n";
    const char* format = kind == KIND_RAW ? "%1.5g %1.5g %1.5g %1.5g %1.5g %1.5g %1.5g %1.5g %1.5g\n"
                                          : "triangle{<%1.5g,%1.5g,%1.5g>,<%1.5g,%1.5g,%1.5g>,<%1.5g,%1.5g,%1.5g>}\n";
    char line[512];
    for (int i = 0; i < mesh.n_circum; ++i)
        for (int j = 0; j < mesh.n_high; ++j) {
            const vertex a = expected_vertex(i, j), b = expected_vertex(i + 1, j), c = expected_vertex(i, j + 1),
                         d = expected_vertex(i + 1, j + 1);
            std::snprintf(line, sizeof line, format, a.x, a.y, a.z, b.x, b.y, b.z, c.x, c.y, c.z);
            text += line;
            std::snprintf(line, sizeof line, format, c.x, c.y, c.z, b.x, b.y, b.z, d.x, d.y, d.z);
            text += line;
        }
    return text;
}

class CylinderTest : public scratch_test {
protected:
    std::string write() {
        const call_result r = capture([&] { return write_cylinder(mesh, kind, path("mesh").c_str(), {}); });
        EXPECT_EQ(r.status, 0) << r.err;
        return read_file(path("mesh"));
    }
};

}  // namespace

TEST_F(CylinderTest, DefaultRawFileOfZeros) {
    set_mesh(std::vector<float>(4, 0.0f), 2, 2);
    const auto lines = lines_of(write());
    ASSERT_EQ(lines.size(), 201u);
    EXPECT_EQ(lines[0], "ZEB");
    EXPECT_EQ(lines[1], "1 0 0 0.80902 0.58779 0 1 0 0.1");
    EXPECT_EQ(lines[2], "1 0 0.1 0.80902 0.58779 0 0.80902 0.58779 0.1");
}

TEST_F(CylinderTest, DefaultPovFileOfZeros) {
    set_mesh(std::vector<float>(4, 0.0f), 2, 2, 1, 2, 1, 10, 10, 0);
    const auto lines = lines_of(write());
    ASSERT_EQ(lines.size(), 201u);
    EXPECT_EQ(lines[0], "/* Include file for POV-Ray : cylinder from heightfield */");
    EXPECT_EQ(lines[1], "triangle{<1,0,0>,<0.80902,0.58779,0>,<1,0,0.1>}");
}

TEST_F(CylinderTest, ClosingColumnSitsAtTheFifteenDigitTurn) {
    set_mesh(std::vector<float>(1, 0.0f), 1, 1, 1, 1, 1, 4, 1);
    const auto lines = lines_of(write());
    ASSERT_EQ(lines.size(), 9u);
    // Last column: B (first triangle) and D (second) lie at the closing
    // column, whose y is 3.3078e-15 and not 0.
    std::istringstream first(lines[7]), second(lines[8]);
    std::string t[9], u[9];
    for (auto& x : t) first >> x;
    for (auto& x : u) second >> x;
    EXPECT_EQ(t[3] + " " + t[4] + " " + t[5], "1 3.3078e-15 0");
    EXPECT_EQ(u[6] + " " + u[7] + " " + u[8], "1 3.3078e-15 1");
}

TEST_F(CylinderTest, FastWriterMatchesThePlainReference) {
    std::mt19937 random(7);
    std::uniform_real_distribution<float> sample(0.0f, 1.0f);
    std::vector<float> field(37 * 23);
    for (float& s : field) s = sample(random);
    for (int raw : {0, 1})
        for (auto [nc, nh] : {std::pair{36, 20}, {7, 50}, {100, 3}, {1, 1}}) {
            set_mesh(field, 37, 23, 0.5, 3.25, 2.5, nc, nh, raw);
            EXPECT_EQ(write(), reference_mesh()) << nc << "x" << nh << " raw " << raw;
        }
}

TEST(CellVertices, RadiiFollowTheSamples) {
    // Every corner's distance from the axis is (rad2 - rad1) * s + rad1 for
    // the sample s it takes: a bumpy field, rad1 above and below rad2.
    const std::vector<float> field = {0.0f, 0.25f, 1.0f, 0.75f, 0.5f, 0.125f};
    for (const auto& [rad1, rad2] : {std::pair{1.0, 2.5}, {3.0, 1.5}}) {
        set_mesh(field, 3, 2, rad1, rad2, 1, 5, 4);
        for (int i = 0; i < 5; ++i)
            for (int j = 0; j < 4; ++j) {
                vertex a, b, c, d;
                cell_vertices(mesh, i, j, a, b, c, d);
                const int corners[4][2] = {{i, j}, {i + 1, j}, {i, j + 1}, {i + 1, j + 1}};
                const vertex got[4] = {a, b, c, d};
                for (int n = 0; n < 4; ++n) {
                    const int column = static_cast<int>((corners[n][0] % 5) * (3.0 / 5));
                    const int row = static_cast<int>((corners[n][1] % 4) * (2.0 / 4));
                    const double s = field[static_cast<std::size_t>(row * 3 + column)];
                    EXPECT_NEAR(radius(got[n]), (rad2 - rad1) * s + rad1, 1e-12) << i << "," << j << " corner " << n;
                }
            }
    }
}

TEST(CellVertices, CornersFollowTheFormulasSoRingsMeetAndTheTopRepeatsRowZero) {
    // Every corner against the position computed here from the sampling
    // rules: column (m mod n_circum) * xsize / n_circum and row
    // (k mod n_high) * ysize / n_high truncated, angle m * 6.28318530717959
    // / n_circum, z = k * height / n_high. Cells that share a ring then meet
    // exactly, and the top ring takes row 0's radii.
    std::vector<float> field(8 * 5);
    for (std::size_t k = 0; k < field.size(); ++k) field[k] = static_cast<float>(k) / 40.0f;
    set_mesh(field, 8, 5, 1, 2, 3, 6, 4);
    auto expected = [&](int m, int k) {
        const auto column = static_cast<std::size_t>((m % 6) * (8.0 / 6));
        const auto row = static_cast<std::size_t>((k % 4) * (5.0 / 4));
        const double r = 1.0 * field[row * 8 + column] + 1.0;
        const double angle = m * 6.28318530717959 / 6;
        return vertex{std::cos(angle) * r, std::sin(angle) * r, k * 3.0 / 4};
    };
    auto same = [](const vertex& v, const vertex& w) { return v.x == w.x && v.y == w.y && v.z == w.z; };
    for (int i = 0; i < 6; ++i)
        for (int j = 0; j < 4; ++j) {
            vertex a, b, c, d;
            cell_vertices(mesh, i, j, a, b, c, d);
            EXPECT_TRUE(same(a, expected(i, j))) << i << "," << j;
            EXPECT_TRUE(same(b, expected(i + 1, j))) << i << "," << j;
            EXPECT_TRUE(same(c, expected(i, j + 1))) << i << "," << j;
            EXPECT_TRUE(same(d, expected(i + 1, j + 1))) << i << "," << j;
            if (j == 3) {
                EXPECT_EQ(c.z, 3.0);
                EXPECT_DOUBLE_EQ(radius(c), 1.0 + field[column_at(mesh, i).column]);
            }
        }
}

TEST(CellVertices, SamplingTruncatesWithoutInterpolating) {
    // 110 columns over 30 divisions: 3 * (110 / 30) is just below 11 in
    // decimal but 11 exactly in double arithmetic.
    std::vector<float> field(110, 0.0f);
    field[11] = 1.0f;
    set_mesh(field, 110, 1, 1, 2, 1, 30, 1);
    vertex a, b, c, d;
    cell_vertices(mesh, 3, 0, a, b, c, d);
    EXPECT_NEAR(radius(a), 2.0, 1e-12);

    // More divisions than samples repeat columns: 2 columns over 4 divisions.
    set_mesh({0.0f, 1.0f}, 2, 1, 1, 2, 1, 4, 1);
    const double expected[] = {1, 1, 2, 2};
    for (int i = 0; i < 4; ++i) {
        cell_vertices(mesh, i, 0, a, b, c, d);
        EXPECT_NEAR(radius(a), expected[i], 1e-12) << i;
    }
    cell_vertices(mesh, 3, 0, a, b, c, d);
    EXPECT_NEAR(radius(b), 1.0, 1e-12) << "closing column takes heightfield column 0";
}

TEST_F(CylinderTest, FileSizesForSmallAndDegenerateCounts) {
    struct {
        int n_circum, n_high;
        std::size_t lines;
    } cases[] = {{1, 1, 3}, {5, 1, 11}, {1, 4, 9}, {0, 10, 1}, {10, 0, 1}, {-3, 10, 1}, {10, -1, 1}};
    for (const auto& c : cases) {
        set_mesh({0.5f}, 1, 1, 1, 2, 1, c.n_circum, c.n_high);
        auto lines = lines_of(write());
        EXPECT_EQ(lines.size(), c.lines) << c.n_circum << "x" << c.n_high;
        // Without cells nothing is sampled, so an empty field is fine too.
        if (c.lines != 1) continue;
        set_mesh({}, 0, 0, 1, 2, 1, c.n_circum, c.n_high);
        lines = lines_of(write());
        EXPECT_EQ(lines.size(), c.lines) << c.n_circum << "x" << c.n_high;
        EXPECT_EQ(lines[0], "ZEB");
    }
}

TEST_F(CylinderTest, OutputFailuresEndTheRun) {
    set_mesh({0.5f}, 1, 1);
    call_result r = capture([&] { return write_cylinder(mesh, kind, path("missing/mesh.raw").c_str(), {}); });
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "Could not open output file : No such file or directory\n");
    r = capture([] { return write_cylinder(mesh, kind, "/dev/full", {}); });
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "Could not write output file : No space left on device\n");
}

// The triangle files under --mirror and --up y: every line is the plain
// line's triangle with each vertex moved by the formula and, mirrored, the
// second and third vertex swapped, so that the faces stay outward.
TEST_F(CylinderTest, MirrorAndUpYInTheTriangleFiles) {
    std::vector<float> field(5 * 4);
    for (std::size_t i = 0; i < field.size(); ++i) field[i] = static_cast<float>((i * 7 % 11) / 10.0);
    const auto numbers = [](const std::string& line) {
        std::vector<double> v;
        std::string text = line.rfind("triangle", 0) == 0 ? line.substr(8) : line;
        for (char& c : text)
            if (c == '<' || c == '>' || c == ',' || c == '{' || c == '}') c = ' ';
        std::istringstream in(text);
        for (double x; in >> x;) v.push_back(x);
        return v;
    };
    for (int raw : {1, 0}) {
        set_mesh(field, 5, 4, 1, 2, 1.5, 7, 3, raw);
        const std::vector<std::string> plain = lines_of(write());
        for (const auto& [mirror, up_y] : {std::pair{true, false}, {false, true}, {true, true}}) {
            mesh.mirror = mirror;
            mesh.up_y = up_y;
            const std::vector<std::string> moved = lines_of(write());
            ASSERT_EQ(moved.size(), plain.size());
            EXPECT_EQ(moved[0], plain[0]) << "the header";
            for (std::size_t l = 1; l < plain.size(); ++l) {
                const std::vector<double> p = numbers(plain[l]), m = numbers(moved[l]);
                ASSERT_EQ(p.size(), 9u);
                ASSERT_EQ(m.size(), 9u);
                for (int k = 0; k < 3; ++k) {
                    const int from = mirror ? (3 - k) % 3 : k;  // 0, 2, 1 when mirrored
                    const double x = p[3 * from], y = mirror ? -p[3 * from + 1] : p[3 * from + 1], z = p[3 * from + 2];
                    const double expected[3] = {x, up_y ? z : y, up_y ? -y : z};
                    for (int c = 0; c < 3; ++c)
                        EXPECT_EQ(m[3 * k + c], expected[c]) << moved[l] << " from " << plain[l];
                }
                EXPECT_EQ(moved[l].find("-0 "), std::string::npos) << moved[l];
                EXPECT_EQ(moved[l].find("-0,"), std::string::npos) << moved[l];
            }
        }
    }
}

// Over an arc the columns do not wrap: vertex column m lies at m * arc / n
// degrees and samples column m * (xsize - 1) / n truncated, so the first and
// last heightfield columns lie on the cut edges. Every cell's first corner,
// and the last column's, against those formulas.
TEST_F(CylinderTest, ArcColumnsSpanTheirDegreesWithoutWrapping) {
    std::vector<float> field(6 * 2);
    for (std::size_t i = 0; i < field.size(); ++i) field[i] = static_cast<float>(i) / 12.0f;
    set_mesh(field, 6, 2, 1, 2, 1, 4, 2);
    mesh.arc = 100;
    const std::vector<std::string> lines = lines_of(write());
    ASSERT_EQ(lines.size(), 1u + 2 * 4 * 2);
    const auto expected = [&](int m, int k) {
        const auto column = static_cast<std::size_t>(m * 5.0 / 4);
        const auto row = static_cast<std::size_t>((k % 2) * (2.0 / 2));
        const double r = 1 + field[row * 6 + column];
        const double angle = m * (100 * M_PI / 180) / 4;
        return vertex{std::cos(angle) * r, std::sin(angle) * r, k / 2.0};
    };
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 2; ++j) {
            std::istringstream first(lines[1 + 2 * (i * 2 + j)]);
            vertex a{}, b{};
            first >> a.x >> a.y >> a.z >> b.x >> b.y >> b.z;
            for (const auto& [got, want] : {std::pair{a, expected(i, j)}, {b, expected(i + 1, j)}}) {
                EXPECT_NEAR(got.x, want.x, 1e-4) << i << "," << j;
                EXPECT_NEAR(got.y, want.y, 1e-4) << i << "," << j;
                EXPECT_NEAR(got.z, want.z, 1e-12) << i << "," << j;
            }
        }
}

// The field's extremes, which the radius checks rest on, wherever in the
// field the lowest and highest samples lie (in any vector lane, or in the
// tail past the last whole group), and a NaN anywhere makes both NaN.
TEST(FieldExtremes, FindTheLowestAndHighestSampleAndAnyNaNWhereverTheyLie) {
    const auto extremes_of = [](std::vector<float>& field) {
        const cylinder_mesh mesh{field.data(), static_cast<std::uint32_t>(field.size()), 1, 1, 2, 1, 4, 4, 0};
        return field_extremes(mesh);
    };
    std::vector<float> one = {2.5f};
    EXPECT_EQ(extremes_of(one).low, 2.5);
    EXPECT_EQ(extremes_of(one).high, 2.5);
    for (std::size_t size = 2; size <= 40; ++size)
        for (std::size_t low_at = 0; low_at < size; ++low_at) {
            for (std::size_t high_at = 0; high_at < size; ++high_at) {
                if (high_at == low_at) continue;
                std::vector<float> field(size, 0.5f);
                field[low_at] = -3.0f;
                field[high_at] = 7.0f;
                const sample_extremes e = extremes_of(field);
                EXPECT_EQ(e.low, -3.0) << size << " samples, lowest at " << low_at << ", highest at " << high_at;
                EXPECT_EQ(e.high, 7.0) << size << " samples, lowest at " << low_at << ", highest at " << high_at;
            }
            std::vector<float> field(size, 0.5f);
            field[low_at] = std::nanf("");
            const sample_extremes e = extremes_of(field);
            EXPECT_TRUE(std::isnan(e.low) && std::isnan(e.high)) << size << " samples, NaN at " << low_at;
        }
}
