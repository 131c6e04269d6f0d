// The Octave text writer.
#include "fieldio/fieldio.h"
#include "support.h"

// Writes samples with write_octave and compares the whole file as text: the header gives rows
// before columns, and each sample has six decimals and a space after it, even the last of a row.
class OctaveTest : public scratch_test {
protected:
    std::string written(const heightfield& samples, std::uint32_t xsize, std::uint32_t ysize) {
        const call_result r =
            capture([&] { return write_octave(samples, xsize, ysize, path("o.oct").c_str(), "topo"); });
        EXPECT_EQ(r.result, 0);
        return read_file(path("o.oct"));
    }
};

TEST_F(OctaveTest, HeaderAndRows) {
    EXPECT_EQ(written({0.5f, 1.0f}, 2, 1),
              "# name: topo\n# type: matrix\n# rows: 1\n# columns: 2\n5.000000e-01 1.000000e+00 \n");
    EXPECT_EQ(written({-12.5f, 0.0f, 0.001f, 1e30f}, 2, 2),
              "# name: topo\n# type: matrix\n# rows: 2\n# columns: 2\n"
              "-1.250000e+01 0.000000e+00 \n1.000000e-03 1.000000e+30 \n");
}

TEST_F(OctaveTest, EmptyShapes) {
    EXPECT_EQ(written({}, 5, 0), "# name: topo\n# type: matrix\n# rows: 0\n# columns: 5\n");
    // Three rows without samples still end their lines, so three bare newlines follow the header.
    EXPECT_EQ(written({}, 0, 3), "# name: topo\n# type: matrix\n# rows: 3\n# columns: 0\n\n\n\n");
}
