// RGB and HLS conversion, with sentinels for the outputs left unwritten.
#include <cmath>

#include "colour/hls.h"
#include "support.h"

namespace {

// The value stands for an output the function must not touch. It is both the preset of the
// variables and the expected value in the tables, and it lies far outside the results expected
// there.
constexpr double unwritten = -99.0;

// A sentinel must come back exactly, so it is compared with EXPECT_EQ. Computed values get 1e-15
// of slack because fractions such as 1.0 / 6 have no exact double.
void expect_close(double actual, double expected, const std::string& label) {
    if (expected == unwritten)
        EXPECT_EQ(actual, unwritten) << label;
    else
        EXPECT_NEAR(actual, expected, 1e-15) << label;
}

}  // namespace

// Hue is a fraction of a full turn. For 0.75, 0.625, 0.875 the extremes are 0.875 and 0.625:
// lightness is their mean 0.75, saturation 0.25 / (2 - 1.5) = 0.5, and hue (4 + 0.125 / 0.25) / 6
// = 0.75. Greys leave the hue unwritten, and black the saturation too.
TEST(RgbToHls, Table) {
    struct {
        double r, g, b, hue, saturation, lightness;
    } cases[] = {
        {1, 0, 0, 1.0, 1, 0.5},
        {1, 1, 0, 1.0 / 6, 1, 0.5},
        {0, 1, 0, 1.0 / 3, 1, 0.5},
        {0, 1, 1, 0.5, 1, 0.5},
        {0, 0, 1, 2.0 / 3, 1, 0.5},
        {1, 0, 1, 5.0 / 6, 1, 0.5},
        {1, 0.5, 0, 1.0 / 12, 1, 0.5},
        {0.75, 0.25, 0.25, 1.0, 0.5, 0.5},
        {1, 1, 0.5, 1.0 / 6, 1, 0.75},
        {0.75, 0.625, 0.875, 0.75, 0.5, 0.75},
        {1, 1, 1, unwritten, 0, 1},
        {0.5, 0.5, 0.5, unwritten, 0, 0.5},
        {0, 0, 0, unwritten, unwritten, 0},
    };
    for (const auto& c : cases) {
        // Preset afresh for each case, so that a result of the case before cannot pass for a
        // written one.
        double hue = unwritten, saturation = unwritten, lightness = unwritten;
        rgb_to_hls(c.r, c.g, c.b, &hue, &saturation, &lightness);
        const std::string label = std::to_string(c.r) + "," + std::to_string(c.g) + "," + std::to_string(c.b);
        expect_close(hue, c.hue, label + " hue");
        expect_close(saturation, c.saturation, label + " saturation");
        expect_close(lightness, c.lightness, label + " lightness");
    }
    // The table's tolerance would also accept the double just below 1.0, so this comparison is
    // exact. Hue starts at 0, the other name for red, to show that 1.0 is really written.
    double hue = 0, saturation, lightness;
    rgb_to_hls(0.75, 0.25, 0.25, &hue, &saturation, &lightness);
    EXPECT_EQ(hue, 1.0) << "exactly 1.0 for reds";
}

// Hue 0.25 is 1.5 sextants, halfway from yellow to green, hence red 0.5. With saturation 0 each
// channel equals the lightness, whatever the hue. Hues out of range, NaN included, must leave the
// three outputs alone.
TEST(HlsToRgb, Table) {
    struct {
        double hue, saturation, lightness, r, g, b;
    } cases[] = {
        {0, 1, 0.5, 1, 0, 0},
        {0.25, 1, 0.5, 0.5, 1, 0},
        {0.5, 1, 0.5, 0, 1, 1},
        {0.75, 0.5, 0.75, 0.75, 0.625, 0.875},
        {0.3, 0, 0.4, 0.4, 0.4, 0.4},
        {0.9, 0, 0.4, 0.4, 0.4, 0.4},
        {0.6, 0.7, 0, 0, 0, 0},
        {1.0, 1, 0.5, 1, 0, 0},  // the 1.0 that rgb_to_hls gives reds is hue 0
        {-0.2, 1, 0.5, unwritten, unwritten, unwritten},
        {1.5, 1, 0.5, unwritten, unwritten, unwritten},
        {NAN, 1, 0.5, unwritten, unwritten, unwritten},
        {1e300, 1, 0.5, unwritten, unwritten, unwritten},
    };
    for (const auto& c : cases) {
        double r = unwritten, g = unwritten, b = unwritten;
        hls_to_rgb(c.hue, c.saturation, c.lightness, &r, &g, &b);
        const std::string label =
            std::to_string(c.hue) + "," + std::to_string(c.saturation) + "," + std::to_string(c.lightness);
        expect_close(r, c.r, label + " red");
        expect_close(g, c.g, label + " green");
        expect_close(b, c.b, label + " blue");
    }
    // A hue just below 0 is sextant 0 with a negative fraction.
    double r, g, b;
    // -0.1 * 6 = -0.6 truncates to sextant 0, where green rises with the fraction, so it comes out
    // as -0.6, unclamped. The table's -0.2 gives -1.2, which is outside that sextant, and writes
    // nothing.
    hls_to_rgb(-0.1, 1, 0.5, &r, &g, &b);
    EXPECT_NEAR(r, 1.0, 1e-15);
    EXPECT_NEAR(g, -0.6, 1e-15);
    EXPECT_NEAR(b, 0.0, 1e-15);
}

TEST(HlsRoundTrip, ChromaticColoursComeBack) {
    // Steps of 0.125 are exact in binary, so each loop ends on 1 itself: 729 colours, less the 9
    // greys.
    for (double r = 0; r <= 1; r += 0.125)
        for (double g = 0; g <= 1; g += 0.125)
            for (double b = 0; b <= 1; b += 0.125) {
                // A grey would leave h unwritten, and hls_to_rgb would then be handed an
                // uninitialised value.
                if (std::max({r, g, b}) == std::min({r, g, b})) continue;
                double h, s, l, r2, g2, b2;
                rgb_to_hls(r, g, b, &h, &s, &l);
                hls_to_rgb(h, s, l, &r2, &g2, &b2);
                // The tolerance is wider than in the tables because the rounding of both
                // conversions adds up.
                EXPECT_NEAR(r2, r, 1e-12);
                EXPECT_NEAR(g2, g, 1e-12);
                EXPECT_NEAR(b2, b, 1e-12);
            }
}
