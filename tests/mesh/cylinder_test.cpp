// Geometry and text of the cylinder mesh.
#include <cmath>
#include <random>
#include <sstream>

#include "driver/params.h"
#include "mesh/cylinder.h"
#include "support.h"

namespace {

void set_mesh(std::vector<float> field, std::uint32_t xsize, std::uint32_t ysize, double rad1 = 1.0,
              double rad2 = 2.0, double height = 1.0, int n_circum = 10, int n_high = 10, int raw = 1) {
    zeb::heightfield = std::move(field);
    zeb::xsize = xsize;
    zeb::ysize = ysize;
    zeb::rad1 = rad1;
    zeb::rad2 = rad2;
    zeb::height = height;
    zeb::n_circum = n_circum;
    zeb::n_high = n_high;
    zeb::raw_output = raw;
    zeb::rad_range = rad2 - rad1;
    zeb::x_step = static_cast<double>(xsize) / n_circum;
    zeb::y_step = static_cast<double>(ysize) / n_high;
}

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

double radius(const vertex& v) { return std::hypot(v.x, v.y); }

// The mesh as the plain reference writes it: cell_vertices and one fprintf
// per triangle line.
std::string reference_mesh() {
    std::string text = zeb::raw_output ? "ZEB\n" : "/* Include file for POV-Ray : cylinder from heightfield */\n";
    const char* format = zeb::raw_output
                             ? "%1.5g %1.5g %1.5g %1.5g %1.5g %1.5g %1.5g %1.5g %1.5g\n"
                             : "triangle{<%1.5g,%1.5g,%1.5g>,<%1.5g,%1.5g,%1.5g>,<%1.5g,%1.5g,%1.5g>}\n";
    char line[512];
    for (int i = 0; i < zeb::n_circum; ++i)
        for (int j = 0; j < zeb::n_high; ++j) {
            vertex a, b, c, d;
            cell_vertices(i, j, a, b, c, d);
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
        const call_result r = capture([&] { return write_cylinder(path("mesh").c_str()); });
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
    set_mesh(std::vector<float>(6, 1.0f), 3, 2, 1, 2.5, 1, 5, 4);
    for (int i = 0; i < 5; ++i)
        for (int j = 0; j < 4; ++j) {
            vertex a, b, c, d;
            cell_vertices(i, j, a, b, c, d);
            for (const vertex& v : {a, b, c, d}) EXPECT_NEAR(radius(v), 2.5, 1e-12);
        }
    // Equal radii give a smooth cylinder whatever the samples.
    set_mesh({0.0f, 0.3f, 1.0f, 0.7f}, 2, 2, 1.5, 1.5, 1, 6, 6);
    vertex a, b, c, d;
    cell_vertices(3, 2, a, b, c, d);
    for (const vertex& v : {a, b, c, d}) EXPECT_NEAR(radius(v), 1.5, 1e-12);
}

TEST(CellVertices, RingsAreSharedAndTheTopRepeatsRowZero) {
    std::vector<float> field(8 * 5);
    for (std::size_t k = 0; k < field.size(); ++k) field[k] = static_cast<float>(k) / 40.0f;
    set_mesh(field, 8, 5, 1, 2, 3, 8, 5);
    for (int i = 0; i < 8; ++i) {
        for (int j = 1; j < 5; ++j) {
            vertex a0, b0, c0, d0, a1, b1, c1, d1;
            cell_vertices(i, j - 1, a0, b0, c0, d0);
            cell_vertices(i, j, a1, b1, c1, d1);
            EXPECT_EQ(c0.x, a1.x);
            EXPECT_EQ(c0.y, a1.y);
            EXPECT_EQ(c0.z, a1.z);
            EXPECT_EQ(d0.x, b1.x);
        }
        vertex bottom_a, b, c, d, a, top_b, top_c, top_d;
        cell_vertices(i, 0, bottom_a, b, c, d);
        cell_vertices(i, 4, a, top_b, top_c, top_d);
        EXPECT_EQ(top_c.z, 3.0);
        EXPECT_DOUBLE_EQ(radius(top_c), radius(bottom_a));
    }
}

TEST(CellVertices, SamplingTruncatesWithoutInterpolating) {
    // 110 columns over 30 divisions: 3 * (110 / 30) is just below 11 in
    // decimal but 11 exactly in double arithmetic.
    std::vector<float> field(110, 0.0f);
    field[11] = 1.0f;
    set_mesh(field, 110, 1, 1, 2, 1, 30, 1);
    vertex a, b, c, d;
    cell_vertices(3, 0, a, b, c, d);
    EXPECT_NEAR(radius(a), 2.0, 1e-12);

    // More divisions than samples repeat columns: 2 columns over 4 divisions.
    set_mesh({0.0f, 1.0f}, 2, 1, 1, 2, 1, 4, 1);
    const double expected[] = {1, 1, 2, 2};
    for (int i = 0; i < 4; ++i) {
        cell_vertices(i, 0, a, b, c, d);
        EXPECT_NEAR(radius(a), expected[i], 1e-12) << i;
    }
    cell_vertices(3, 0, a, b, c, d);
    EXPECT_NEAR(radius(b), 1.0, 1e-12) << "closing column takes heightfield column 0";
}

TEST_F(CylinderTest, FileSizesForSmallAndDegenerateCounts) {
    struct { int n_circum, n_high; std::size_t lines; } cases[] = {
        {1, 1, 3}, {5, 1, 11}, {1, 4, 9}, {0, 10, 1}, {10, 0, 1}, {-3, 10, 1}, {10, -1, 1}};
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
    call_result r = capture([&] { return write_cylinder(path("missing/mesh.raw").c_str()); });
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "Could not open output file : No such file or directory\n");
    r = capture([] { return write_cylinder("/dev/full"); });
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "Could not write output file : No space left on device\n");
}
