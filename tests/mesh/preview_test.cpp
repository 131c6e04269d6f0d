// The preview picture: its outline against the framing worked by hand, the
// side the light comes from, and the frame it is drawn in.
#include <cmath>

#include "mesh/preview.h"
#include "support.h"

namespace {

class PreviewTest : public scratch_test {
protected:
    std::vector<float> samples = {0.5f};
    // A round column of radius 2 (samples of 1/2 between radii 1 and 3),
    // 3 high, on 64 columns: from the front its outline is the rectangle
    // x in [-2, 2], z in [0, 3], the columns at 0 and 180 degrees giving
    // its sides.
    cylinder_mesh mesh{samples.data(), 1, 1, 1, 3, 3, 64, 4};

    std::vector<float> preview(mesh_kind kind, const std::string& name, int size, unsigned threads = 1) {
        const call_result r = capture([&] { return write_preview(mesh, kind, path(name).c_str(), size, threads); });
        EXPECT_EQ(r.status, 0) << r.err;
        heightfield picture;
        std::uint32_t width = 0, height = 0;
        EXPECT_EQ(capture([&] { return read_png(picture, width, height, path(name).c_str()); }).status, 0);
        EXPECT_EQ(width, std::uint32_t(size));
        EXPECT_EQ(height, std::uint32_t(size));
        return picture;
    }
};

}  // namespace

// The same outline for the open tube and the solid, with a bore, over half
// a turn (0 to 180 degrees: the walls face the viewer) and mirrored.
TEST_F(PreviewTest, TheOutlineIsTheColumnsToAPixel) {
    struct {
        mesh_kind kind;
        double bore, arc;
        bool mirror;
    } variants[] = {
        {KIND_STL, 0, 360, false},   {KIND_POV, 0, 360, false}, {KIND_OBJ, 0.5, 360, false},
        {KIND_PLY, 0.5, 180, false}, {KIND_GLB, 0, 180, true},
    };
    for (const auto& v : variants)
        for (const int size : {200, 333}) {
            const mesh_kind kind = v.kind;
            mesh.bore = v.bore;
            mesh.arc = v.arc;
            mesh.mirror = v.mirror;
            const std::vector<float> picture = preview(kind, "p.png", size);
            // 0.9 size pixels span the larger of the diameter 4 and the
            // height 3, centred on (0, 1.5).
            const double scale = 0.9 * size / 4.0;
            int wrong = 0, covered = 0;
            for (int row = 0; row < size; ++row)
                for (int column = 0; column < size; ++column) {
                    const double x = (column + 0.5 - size / 2.0) / scale, z = 1.5 + (size / 2.0 - row - 0.5) / scale;
                    const bool inside = std::fabs(x) <= 2 && z >= 0 && z <= 3;
                    const double margin =
                        std::min(std::fabs(std::fabs(x) - 2), std::min(std::fabs(z), std::fabs(z - 3)));
                    const bool drawn = picture[std::size_t(row) * std::size_t(size) + std::size_t(column)] < 1.0f;
                    covered += drawn;
                    if (drawn != inside && margin * scale > 1.0) ++wrong;
                }
            EXPECT_EQ(wrong, 0) << "kind " << kind << " size " << size << " arc " << v.arc;
            EXPECT_NEAR(covered, 4 * 3 * scale * scale, 4 * 3 * scale) << "kind " << kind << " size " << size;
        }
}

TEST_F(PreviewTest, LitFromTheLeftAndDrawnInTheMeshsOwnFrame) {
    const std::vector<float> picture = preview(KIND_STL, "p.png", 200);
    // Half way up, a quarter of the diameter left and right of the axis.
    const double scale = 0.9 * 200 / 4.0;
    const auto at = [&](double x) { return picture[100 * 200 + std::size_t(100 + x * scale)]; };
    EXPECT_GT(at(-1), at(1) + 0.1);
    EXPECT_LT(at(1), 1.0f);
    // y up changes how the file is written, not what the picture shows;
    // nor does the count of threads drawing it.
    mesh.up_y = true;
    EXPECT_EQ(preview(KIND_STL, "up.png", 200), picture);
    EXPECT_EQ(preview(KIND_STL, "threads.png", 200, 5), picture);
}

// A NaN sample, which the triangle files keep, and radii near DBL_MAX give
// coordinates that are no pixel: the cells they touch are drawn nowhere
// (the sanitizer build traps the conversion of NaN or infinity to int),
// and the rest of the picture is drawn as before.
TEST_F(PreviewTest, SamplesThatAreNoNumberDrawNothing) {
    samples = {0.5f, std::nanf(""), 0.5f, 0.5f};
    mesh = cylinder_mesh{samples.data(), 2, 2, 1, 3, 3, 64, 4};
    const std::vector<float> picture = preview(KIND_RAW, "nan.png", 100);
    std::size_t drawn = 0;
    for (const float shade : picture) drawn += shade < 1.0f;
    EXPECT_GT(drawn, 1000u) << "the cells without the NaN sample are drawn";
    samples = {1.0f};
    mesh = cylinder_mesh{samples.data(), 1, 1, 1, 1.7e308, 3, 8, 2};
    const std::vector<float> huge = preview(KIND_RAW, "huge.png", 50);
    EXPECT_EQ(huge.size(), 2500u);
}

// The preview looks at the picture's middle from outside: a picture high on
// its left half bulges to the viewer's left (out to radius 2) and lies at
// radius 1 on the right; mirrored, it reads the other way round.
TEST_F(PreviewTest, ThePictureReadsLeftToRightFromItsMiddle) {
    samples = {1, 1, 0, 0};
    for (const bool mirror : {false, true}) {
        mesh = cylinder_mesh{samples.data(), 4, 1, 1, 2, 3, 64, 4};
        mesh.mirror = mirror;
        const int size = 200;
        const std::vector<float> picture = preview(KIND_STL, "half.png", size);
        const double scale = 0.9 * size / 4.0;  // 0.9 of the picture spans the diameter 4
        double left = size, right = 0;
        const int row = size / 2;
        for (int column = 0; column < size; ++column)
            if (picture[std::size_t(row) * std::size_t(size) + std::size_t(column)] < 1.0f) {
                left = std::min<double>(left, column);
                right = std::max<double>(right, column + 1);
            }
        const double x_left = (left - size / 2.0) / scale, x_right = (right - size / 2.0) / scale;
        EXPECT_NEAR(x_left, mirror ? -1 : -2, 0.03) << mirror;
        EXPECT_NEAR(x_right, mirror ? 2 : 1, 0.03) << mirror;
    }
}

// The documented greys (0.15 to 0.95 on white) and the framing by the
// larger of the diameter and the height: a column 12 high and 4 across
// spans 0.9 of the picture's height.
TEST_F(PreviewTest, GreysWithinTheirRangeAndTheHeightFramesATallColumn) {
    mesh = cylinder_mesh{samples.data(), 1, 1, 1, 3, 12, 64, 8};
    const int size = 200;
    const std::vector<float> picture = preview(KIND_STL, "tall.png", size);
    int top = size, bottom = -1;
    for (int row = 0; row < size; ++row)
        for (int column = 0; column < size; ++column) {
            const float shade = picture[std::size_t(row) * std::size_t(size) + std::size_t(column)];
            if (shade == 1.0f) continue;
            EXPECT_GE(shade, 0.15f - 1e-4f);
            EXPECT_LE(shade, 0.95f + 1e-4f);
            top = std::min(top, row);
            bottom = std::max(bottom, row);
        }
    // 0.9 of 200 pixels for the height 12, centred: rows 10 to 189.
    EXPECT_NEAR(top, 10, 1);
    EXPECT_NEAR(bottom, 189, 1);
}

// An open kind draws the tube's back as well as its front, and the nearer
// face wins at every pixel: on a bumpy field, whose back and front faces
// lean differently, the open tube's picture is the closed solid's, which
// culls its back faces (the ends are edge-on from the side).
TEST_F(PreviewTest, TheNearerFaceWinsForOpenKinds) {
    std::vector<float> bumps(16 * 8);
    for (std::size_t i = 0; i < bumps.size(); ++i) bumps[i] = static_cast<float>((i * 37 % 17) / 16.0);
    samples = bumps;
    mesh = cylinder_mesh{samples.data(), 16, 8, 1, 2, 3, 48, 16};
    const std::vector<float> open = preview(KIND_RAW, "open.png", 160);
    const std::vector<float> closed = preview(KIND_STL, "closed.png", 160);
    std::size_t differ = 0, drawn = 0;
    for (std::size_t i = 0; i < open.size(); ++i) {
        drawn += closed[i] < 1.0f;
        differ += std::fabs(open[i] - closed[i]) > 1e-4f;
    }
    EXPECT_GT(drawn, 5000u);
    EXPECT_LT(differ, drawn / 100) << "pixels where the open tube showed another face";
}
