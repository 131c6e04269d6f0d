// How rings sample rows and vertices sample the field under --upright,
// --no-wrap and --smooth, alone and together, and the mesh2 object.
#include <cmath>
#include <sstream>
#include <algorithm>
#include <array>
#include <random>

#include "mesh/geometry.h"
#include "mesh/mesh.h"
#include "mesh/side_normals.h"
#include "support.h"

namespace {

struct sampling {
    bool upright, no_wrap, smooth;
};

cylinder_mesh mesh_of(const std::vector<float>& field, std::uint32_t xsize, std::uint32_t ysize, int n_circum,
                      int n_high, sampling s) {
    cylinder_mesh mesh{field.data(), xsize, ysize, 1, 2, 1, n_circum, n_high, 0};
    mesh.upright = s.upright;
    mesh.no_wrap = s.no_wrap;
    mesh.smooth = s.smooth;
    return mesh;
}

// The samples of rings 0..n_high at vertex column m.
std::vector<double> ring_samples(const cylinder_mesh& mesh, int m) {
    std::vector<double> out;
    const column_geometry g = column_at(mesh, m);
    for (int k = 0; k <= mesh.n_high; ++k) out.push_back(vertex_sample(mesh, g, k));
    return out;
}

// The samples of columns 0..n_circum on ring k.
std::vector<double> column_samples(const cylinder_mesh& mesh, int k) {
    std::vector<double> out;
    for (int m = 0; m <= mesh.n_circum; ++m) out.push_back(vertex_sample(mesh, column_at(mesh, m), k));
    return out;
}

void expect_near(const std::vector<double>& got, const std::vector<double>& expected, const std::string& label) {
    ASSERT_EQ(got.size(), expected.size()) << label;
    for (std::size_t i = 0; i < got.size(); ++i) EXPECT_NEAR(got[i], expected[i], 1e-12) << label << " at " << i;
}

}  // namespace

TEST(Sampling, RowsOfAGradientUnderEveryCombination) {
    // One column, five rows from 0 to 1, four rings of cells.
    const std::vector<float> gradient = {0.0f, 0.25f, 0.5f, 0.75f, 1.0f};
    struct {
        sampling s;
        std::vector<double> rings;
    } cases[] = {
        // The historic mapping: row (k mod 4) * 1.25 truncated, the top ring back at row 0.
        {{false, false, false}, {0, 0.25, 0.5, 0.75, 0}},
        {{true, false, false}, {0, 0.75, 0.5, 0.25, 0}},
        {{false, true, false}, {0, 0.25, 0.5, 0.75, 1}},
        {{true, true, false}, {1, 0.75, 0.5, 0.25, 0}},
        // Five rows over four cells: a box filter over the rows within half
        // a cell (1.25 rows) of each ring, wrapping round.
        {{false, false, true}, {0, 0.25, 0.625, 1, 0}},
        {{true, false, true}, {0, 1, 0.625, 0.25, 0}},
        // Without wrapping the spacing is (5 - 1) / 4 = 1 row: each ring
        // lands on a row.
        {{false, true, true}, {0, 0.25, 0.5, 0.75, 1}},
        {{true, true, true}, {1, 0.75, 0.5, 0.25, 0}},
    };
    for (const auto& c : cases) {
        const cylinder_mesh mesh = mesh_of(gradient, 1, 5, 3, 4, c.s);
        const std::string label = "upright " + std::to_string(c.s.upright) + " no-wrap " + std::to_string(c.s.no_wrap) +
                                  " smooth " + std::to_string(c.s.smooth);
        expect_near(ring_samples(mesh, 0), c.rings, label);
        expect_near(ring_samples(mesh, 2), c.rings, label + " (another column)");
    }
}

TEST(Sampling, SmoothReproducesALinearRampAtEveryVertex) {
    // Two columns, rows 0..4 holding 0..1; eight rings without wrapping land
    // between rows, six columns of cells between columns.
    const std::vector<float> ramp = {0.0f, 0.0f, 0.25f, 0.25f, 0.5f, 0.5f, 0.75f, 0.75f, 1.0f, 1.0f};
    for (bool upright : {false, true}) {
        const cylinder_mesh mesh = mesh_of(ramp, 2, 5, 6, 8, {upright, true, true});
        std::vector<double> expected;
        for (int k = 0; k <= 8; ++k) expected.push_back((upright ? 8 - k : k) / 8.0);
        for (int m = 0; m <= 6; ++m) expect_near(ring_samples(mesh, m), expected, "column " + std::to_string(m));
    }
}

TEST(Sampling, ASingleBrightPixelAroundTheCircumference) {
    // 4 x 1 field, one bright sample at column 1; eight columns of cells
    // interpolate halfway between samples, wrapping from column 3 to 0.
    const std::vector<float> pixel = {0.0f, 1.0f, 0.0f, 0.0f};
    expect_near(column_samples(mesh_of(pixel, 4, 1, 8, 1, {false, false, false}), 0), {0, 0, 1, 1, 0, 0, 0, 0, 0},
                "nearest");
    expect_near(column_samples(mesh_of(pixel, 4, 1, 8, 1, {false, false, true}), 0), {0, 0.5, 1, 0.5, 0, 0, 0, 0, 0},
                "bilinear");
    // Two columns of cells over four samples: means of two samples each,
    // windows [-1, 1) and [1, 3), so the pixel is kept, not skipped.
    expect_near(column_samples(mesh_of(pixel, 4, 1, 2, 1, {false, false, true}), 0), {0, 0.5, 0}, "box");
    const std::vector<float> moved = {0.0f, 0.0f, 1.0f, 0.0f};
    expect_near(column_samples(mesh_of(moved, 4, 1, 2, 1, {false, false, false}), 0), {0, 1, 0},
                "nearest lands on the pixel or misses it");
}

TEST(Sampling, ALetterStandsUprightOnlyWithUpright) {
    // A 3 x 5 "F": the bar on row 0 (the picture's top), the stem on
    // column 0, a short bar on row 2.
    const std::vector<float> letter = {1, 1, 1, 1, 0, 0, 1, 1, 0, 1, 0, 0, 1, 0, 0};
    const cylinder_mesh upright = mesh_of(letter, 3, 5, 3, 4, {true, true, false});
    const cylinder_mesh plain = mesh_of(letter, 3, 5, 3, 4, {false, true, false});
    // The top ring holds the bar with --upright, the bottom ring without.
    expect_near(column_samples(upright, 4), {1, 1, 1, 1}, "upright top");
    expect_near(column_samples(upright, 0), {1, 0, 0, 1}, "upright bottom");
    expect_near(column_samples(plain, 0), {1, 1, 1, 1}, "plain bottom");
}

class Mesh2Test : public scratch_test {};

TEST_F(Mesh2Test, SharesVerticesAndPointsNormalsOutward) {
    std::vector<float> field(6 * 4, 0.5f);
    cylinder_mesh mesh{field.data(), 6, 4, 1, 3, 2, 6, 2, 0};
    const call_result r = capture([&] { return write_cylinder(mesh, KIND_MESH2, path("m.inc").c_str(), {}); });
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string text = read_file(path("m.inc"));
    EXPECT_EQ(text.rfind("/* Include file for POV-Ray : cylinder from heightfield */\n#declare Zeb_Mesh = mesh2 {\n"
                         "vertex_vectors { 18,\n<2,0,0>,\n<2,0,1>,\n<2,0,2>,\n<1,1.7321,0>,",
                         0),
              0u)
        << text.substr(0, 200);
    // On a smooth cylinder every normal is the radial direction.
    std::istringstream normals(text.substr(text.find("normal_vectors { 18,\n") + 21));
    for (int v = 0; v < 18; ++v) {
        double x, y, z;
        char open, comma1, comma2, close, separator;
        normals >> open >> x >> comma1 >> y >> comma2 >> z >> close >> separator;
        const double angle = (v / 3) * 2 * M_PI / 6;
        EXPECT_NEAR(x, std::cos(angle), 1e-4) << v;
        EXPECT_NEAR(y, std::sin(angle), 1e-4) << v;
        EXPECT_NEAR(z, 0.0, 1e-12) << v;
    }
    // The last column closes onto column 0: indices 15..17 meet 0..2.
    EXPECT_NE(text.find("face_indices { 24,\n<0,3,1>,\n<1,3,4>,"), std::string::npos);
    EXPECT_NE(text.find(",\n<16,1,17>,\n<17,1,2>\n}\nnormal_indices { 24,\n<0,3,1>,"), std::string::npos);
    EXPECT_EQ(text.substr(text.size() - 13), "<17,1,2>\n}\n}\n");
}

namespace {

struct point {
    double x, y, z;
};
point operator-(point a, point b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
point cross(point a, point b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
double dot(point a, point b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
double norm(point a) { return std::sqrt(dot(a, a)); }

// The vectors of a mesh2 block (vertex_vectors, normal_vectors), in order.
std::vector<point> vectors_in(const std::string& text, std::size_t count, const std::string& block = "normal_vectors") {
    const std::string start = block + " { " + std::to_string(count) + ",\n";
    std::istringstream in(text.substr(text.find(start) + start.size()));
    std::vector<point> out;
    for (std::size_t v = 0; v < count; ++v) {
        point p{};
        char open, comma1, comma2, close, separator;
        in >> open >> p.x >> comma1 >> p.y >> comma2 >> p.z >> close >> separator;
        out.push_back(p);
    }
    return out;
}

// The sum of the unit normals of the triangles that meet at grid point
// (m, k), each weighted by its angle there (libm's acos), on a grid of
// `columns` cells round and `high` up whose point (m, k) lies at
// position(m, k): cell (i, j) is A B C and C B D. Wrapped, the cells'
// columns are taken round the circumference; otherwise only cells 0 to
// columns - 1 exist (an arc). Triangles without area weigh nothing.
template <typename Position>
point angle_weighted_sum(const Position& position, int m, int k, int columns, int high, bool wrapped) {
    const auto same_column = [&](int c) { return wrapped ? ((c % columns + columns) % columns) == m : c == m; };
    point sum{0, 0, 0};
    for (const int i : {m - 1, m})
        for (const int j : {k - 1, k}) {
            if (j < 0 || j >= high || (!wrapped && (i < 0 || i >= columns))) continue;
            const std::array<int, 2> a{i, j}, b{i + 1, j}, c{i, j + 1}, d{i + 1, j + 1};
            for (const auto& corners : {std::array{a, b, c}, std::array{c, b, d}}) {
                int at = -1;
                for (int t = 0; t < 3; ++t)
                    if (same_column(corners[t][0]) && corners[t][1] == k) at = t;
                if (at < 0) continue;
                const point p = position(corners[at][0], corners[at][1]);
                const point e = position(corners[(at + 1) % 3][0], corners[(at + 1) % 3][1]) - p;
                const point f = position(corners[(at + 2) % 3][0], corners[(at + 2) % 3][1]) - p;
                const point normal = cross(e, f);
                if (norm(normal) == 0) continue;
                const double angle = std::acos(std::clamp(dot(e, f) / (norm(e) * norm(f)), -1.0, 1.0));
                sum = {sum.x + angle * normal.x / norm(normal), sum.y + angle * normal.y / norm(normal),
                       sum.z + angle * normal.z / norm(normal)};
            }
        }
    return sum;
}

}  // namespace

// On a bumpy field each vertex normal is the sum of the unit normals of the
// triangles that meet at the vertex, each weighted by its angle there,
// made unit length; where no face has area, the radial direction. All of
// it worked out here from the grid's positions, the closing column being
// column 0.
TEST_F(Mesh2Test, NormalsOfABumpyFieldAreAngleWeightedFaceSums) {
    const int n = 5, high = 3;
    const std::vector<float> field = {0.1f, 0.9f, 0.4f, 0.7f, 0.2f, 0.5f, 1.0f, 0.0f, 0.3f, 0.8f,
                                      0.6f, 0.2f, 0.9f, 0.1f, 0.5f, 0.4f, 0.0f, 0.7f, 0.3f, 1.0f};
    for (const double rad : {2.0, 0.0}) {  // rad1 = rad2 = 0 puts every vertex on the axis
        cylinder_mesh mesh{field.data(), 5, 4, rad > 0 ? 1.0 : 0.0, rad, 1.5, n, high, 0};
        const auto position = [&](int m, int k) {
            m = (m % n + n) % n;
            const auto column = static_cast<std::size_t>(m * (5.0 / n));
            const auto row = static_cast<std::size_t>((k % high) * (4.0 / high));
            const double r = (mesh.rad2 - mesh.rad1) * field[row * 5 + column] + mesh.rad1;
            const double angle = m * 6.28318530717959 / n;
            return point{std::cos(angle) * r, std::sin(angle) * r, k * 1.5 / high};
        };
        const call_result r = capture([&] { return write_cylinder(mesh, KIND_MESH2, path("m.inc").c_str(), {}); });
        ASSERT_EQ(r.status, 0) << r.err;
        const std::vector<point> got = vectors_in(read_file(path("m.inc")), static_cast<std::size_t>(n * (high + 1)));
        // And before they are printed, within 1e-6 of libm's acos weights.
        std::vector<vertex> direct;
        side_normals(mesh, 0, static_cast<std::uint64_t>(n * (high + 1)), direct);
        for (int m = 0; m < n; ++m)
            for (int k = 0; k <= high; ++k) {
                const point sum = angle_weighted_sum(position, m, k, n, high, true);
                const double angle = m * 6.28318530717959 / n;
                const point expected = norm(sum) > 0 ? point{sum.x / norm(sum), sum.y / norm(sum), sum.z / norm(sum)}
                                                     : point{std::cos(angle), std::sin(angle), 0};
                const point& normal = got[static_cast<std::size_t>(m * (high + 1) + k)];
                const std::string label =
                    "rad " + std::to_string(rad) + " vertex " + std::to_string(m) + "," + std::to_string(k);
                EXPECT_NEAR(normal.x, expected.x, 1e-4) << label;
                EXPECT_NEAR(normal.y, expected.y, 1e-4) << label;
                EXPECT_NEAR(normal.z, expected.z, 1e-4) << label;
                const vertex& exact = direct[static_cast<std::size_t>(m * (high + 1) + k)];
                EXPECT_NEAR(exact.x, expected.x, 1e-6) << label;
                EXPECT_NEAR(exact.y, expected.y, 1e-6) << label;
                EXPECT_NEAR(exact.z, expected.z, 1e-6) << label;
            }
    }
}

// On a field of random spikes (radii 1 to 1.5 over cells a hundredth wide)
// the faces round many vertices nearly cancel, and a weight's error comes
// out in the normal hundreds of times larger: the normals must still be
// within 1e-6 of the exact angle-weighted sums, worked out here in long
// double with atan2.
TEST(Normals, OfRandomSpikesAreWithinAMillionthOfExactAngleWeights) {
    using real = long double;
    struct point3 {
        real x, y, z;
    };
    const auto minus = [](point3 a, point3 b) { return point3{a.x - b.x, a.y - b.y, a.z - b.z}; };
    const auto cross3 = [](point3 a, point3 b) {
        return point3{a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
    };
    const auto dot3 = [](point3 a, point3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; };
    const int n = 300;
    std::vector<float> field(static_cast<std::size_t>(n) * n);
    std::mt19937 random(1);
    for (float& f : field) f = static_cast<float>(random() % 256) / 255.0f;
    const cylinder_mesh mesh{field.data(), n, n, 1.0, 1.5, 4.0, n, n, 0};
    const auto position = [&](int m, int k) {
        m = (m % n + n) % n;
        const real r = real{0.5} * field[static_cast<std::size_t>((k % n) * n + m)] + 1;
        const real angle = m * real{6.28318530717959} / n;
        return point3{std::cos(angle) * r, std::sin(angle) * r, k * real{4} / n};
    };
    std::vector<vertex> got;
    side_normals(mesh, 0, static_cast<std::uint64_t>(n + 1) * (n + 1), got);
    double worst = 0;
    for (int m = 0; m <= n; ++m)
        for (int k = 0; k <= n; ++k) {
            point3 sum{0, 0, 0};
            // Cells (i, j) round the vertex: A B C and C B D.
            for (const int i : {m - 1, m})
                for (const int j : {k - 1, k}) {
                    if (j < 0 || j >= n) continue;
                    const std::array<int, 2> a{i, j}, b{i + 1, j}, c{i, j + 1}, d{i + 1, j + 1};
                    for (const auto& corners : {std::array{a, b, c}, std::array{c, b, d}})
                        for (int at = 0; at < 3; ++at) {
                            if (corners[at] != std::array{m, k} && corners[at] != std::array{m - n, k} &&
                                corners[at] != std::array{m + n, k})
                                continue;
                            const auto& next = corners[(at + 1) % 3];
                            const auto& last = corners[(at + 2) % 3];
                            const point3 p = position(m, k), e = minus(position(next[0], next[1]), p),
                                         f = minus(position(last[0], last[1]), p);
                            const point3 normal = cross3(e, f);
                            const real area = std::sqrt(dot3(normal, normal));
                            if (area == 0) continue;
                            const real angle = std::atan2(area, dot3(e, f));
                            sum = {sum.x + angle * normal.x / area, sum.y + angle * normal.y / area,
                                   sum.z + angle * normal.z / area};
                        }
                }
            const real length = std::sqrt(dot3(sum, sum));
            const vertex& normal = got[static_cast<std::size_t>(m) * (n + 1) + static_cast<std::size_t>(k)];
            worst = std::max({worst, static_cast<double>(std::fabs(normal.x - sum.x / length)),
                              static_cast<double>(std::fabs(normal.y - sum.y / length)),
                              static_cast<double>(std::fabs(normal.z - sum.z / length))});
        }
    EXPECT_LT(worst, 1e-6) << "the largest error of a normal's coordinate";
}

// Under --no-wrap the box filter is clipped to the field, never wrapped:
// six rows over two cells (2.5 rows a cell), the bottom ring's window
// [-1.25, 1.25) holds rows 0 and 1 only, not row 5. An infinite sample that
// a vertex takes no weight from leaves it finite.
TEST(Sampling, SmoothSamplesClipUnderNoWrapAndWeighOnlyWhatTheyTake) {
    const std::vector<float> column = {0, 0, 0, 0, 0, 1};
    const cylinder_mesh clipped = mesh_of(column, 1, 6, 1, 2, {false, true, true});
    EXPECT_EQ(ring_samples(clipped, 0).front(), 0.0);
    // Wrapping (without --no-wrap) does take row 5 into the bottom ring.
    const cylinder_mesh wrapped = mesh_of(column, 1, 6, 1, 2, {false, false, true});
    EXPECT_NEAR(ring_samples(wrapped, 0).front(), 1.0 / 3, 1e-12);

    const std::vector<float> row = {0.25f, std::numeric_limits<float>::infinity()};
    const cylinder_mesh beside = mesh_of(row, 2, 1, 2, 1, {false, false, true});
    EXPECT_EQ(column_samples(beside, 0).front(), 0.25) << "column 0 lies on its sample; the infinite one has no weight";
}

// Mirrored or with y up, every mesh2 normal still points away from the
// axis (z, or y when it is up), and the mirrored faces run the other way.
TEST_F(Mesh2Test, NormalsStayOutwardWhenMirroredOrTurned) {
    const std::vector<float> field = {0.1f, 0.9f, 0.4f, 0.7f, 0.2f, 0.5f, 1.0f, 0.0f, 0.3f, 0.8f, 0.6f, 0.2f};
    for (const auto& [mirror, up_y] : {std::pair{false, false}, {true, false}, {false, true}, {true, true}}) {
        cylinder_mesh mesh{field.data(), 4, 3, 1, 1.5, 2, 8, 3, 0};
        mesh.mirror = mirror;
        mesh.up_y = up_y;
        // Every normal against the direction away from the axis (z, or y
        // when it is up); the vectors of the mesh written to `name`.
        const auto written = [&](const cylinder_mesh& m, const std::string& name, std::size_t count) {
            EXPECT_EQ(capture([&] { return write_cylinder(m, KIND_MESH2, path(name).c_str(), {}); }).status, 0);
            const std::string text = read_file(path(name));
            return std::pair{vectors_in(text, count, "vertex_vectors"), vectors_in(text, count)};
        };
        const auto radial = [&](const point& p) { return up_y ? point{p.x, 0, p.z} : point{p.x, p.y, 0}; };
        // Over an arc the edge columns have faces on one side only, and
        // their normals still point out.
        cylinder_mesh arc = mesh;
        arc.arc = 200;
        const auto [arc_positions, arc_normals] = written(arc, "a.inc", 36);
        for (std::size_t v = 0; v < 36; ++v)
            EXPECT_GT(dot(arc_normals[v], radial(arc_positions[v])), 0.3 * norm(radial(arc_positions[v])))
                << "arc vertex " << v;
        const auto [positions, normals] = written(mesh, "m.inc", 32);
        const std::string text = read_file(path("m.inc"));
        for (std::size_t v = 0; v < 32; ++v) {
            const point& p = positions[v];
            EXPECT_GT(dot(normals[v], radial(p)), 0.5 * norm(radial(p)))
                << v << (mirror ? " mirror" : "") << (up_y ? " up y" : "");
            // Column 2 lies at a quarter turn: +y, or -y mirrored (and y is
            // written as -z with y up).
            if (v == 2 * 4) {  // sample 0.9f: radius 1.45
                EXPECT_NEAR(up_y ? -p.z : p.y, mirror ? -(1.0 + 0.5 * 0.9f) : 1.0 + 0.5 * 0.9f, 1e-4);
            }
        }
        EXPECT_NE(
            text.find(mirror ? "face_indices { 48,\n<0,1,4>,\n<1,5,4>," : "face_indices { 48,\n<0,4,1>,\n<1,4,5>,"),
            std::string::npos);
    }
    // On a constant field, an arc's first column has the faces of its one
    // cell only: its normal points half a cell's angle (200 / 8 / 2 = 12.5
    // degrees) round from +x, not along +x as with a cell on either side.
    const std::vector<float> flat(4, 0.5f);
    cylinder_mesh arc{flat.data(), 2, 2, 1, 2, 1, 8, 2, 0};
    arc.arc = 200;
    ASSERT_EQ(capture([&] { return write_cylinder(arc, KIND_MESH2, path("f.inc").c_str(), {}); }).status, 0);
    const point edge = vectors_in(read_file(path("f.inc")), 27)[1];
    EXPECT_NEAR(edge.x, std::cos(12.5 * M_PI / 180), 1e-4);
    EXPECT_NEAR(edge.y, std::sin(12.5 * M_PI / 180), 1e-4);
    EXPECT_NEAR(edge.z, 0, 1e-4);
}

// Over an arc the cut edges' columns have cells on one side only: their
// normals are the angle-weighted sums of those cells' faces alone, worked
// out here from the vertices' positions; and a run that starts
// or ends at a cut edge gives the same normals as the whole side.
TEST(Normals, AtAnArcsCutEdgesTakeOnlyTheCellsWithin) {
    std::vector<float> field(7 * 5);
    std::mt19937 random(3);
    for (float& f : field) f = static_cast<float>(random() % 256) / 255.0f;
    for (const double arc : {90.0, 300.0}) {
        cylinder_mesh mesh{field.data(), 7, 5, 1.0, 1.6, 2.0, 6, 4, 0};
        mesh.arc = arc;
        const int n = mesh.n_circum, high = mesh.n_high;
        const auto position = [&](int m, int k) {
            const vertex v = vertex_at(mesh, column_at(mesh, m), k);
            return point{v.x, v.y, v.z};
        };
        const auto vertices = static_cast<std::uint64_t>(n + 1) * static_cast<std::uint64_t>(high + 1);
        std::vector<vertex> whole, column_by_column;
        side_normals(mesh, 0, vertices, whole);
        for (std::uint64_t first = 0; first < vertices; first += static_cast<std::uint64_t>(high + 1)) {
            std::vector<vertex> part;
            side_normals(mesh, first, first + static_cast<std::uint64_t>(high + 1), part);
            column_by_column.insert(column_by_column.end(), part.begin(), part.end());
        }
        ASSERT_EQ(whole.size(), vertices);
        ASSERT_EQ(column_by_column.size(), vertices);
        for (int m = 0; m <= n; ++m)
            for (int k = 0; k <= high; ++k) {
                const point sum = angle_weighted_sum(position, m, k, n, high, false);
                const std::size_t at =
                    static_cast<std::size_t>(m) * static_cast<std::size_t>(high + 1) + static_cast<std::size_t>(k);
                const std::string label =
                    "arc " + std::to_string(arc) + " vertex " + std::to_string(m) + "," + std::to_string(k);
                EXPECT_NEAR(whole[at].x, sum.x / norm(sum), 1e-6) << label;
                EXPECT_NEAR(whole[at].y, sum.y / norm(sum), 1e-6) << label;
                EXPECT_NEAR(whole[at].z, sum.z / norm(sum), 1e-6) << label;
                EXPECT_EQ(column_by_column[at].x, whole[at].x) << label;
                EXPECT_EQ(column_by_column[at].y, whole[at].y) << label;
                EXPECT_EQ(column_by_column[at].z, whole[at].z) << label;
            }
    }
}
