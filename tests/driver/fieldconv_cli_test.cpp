// The fieldconv command: every reader with every writer, and its errors.
#include <cmath>

#include "fieldio/fieldio.h"
#include "support.h"

namespace {

// Runs the built command in the scratch directory and holds its results against the library's own
// loading and saving of the same files. The command changes into that directory first, so its
// arguments and messages carry bare names, while the tests reach the same files through path().
// The conversions start from one small field; the error tests pin the exit status, the messages
// and whether an output file appears.
class FieldconvCommand : public scratch_test {
protected:
    run_result fieldconv(const std::string& arguments) {
        return run_command("cd " + quote(dir_) + " && " + quote(fieldconv_command()) + " " + arguments);
    }
};

// A 4 x 3 field of 8-bit levels, exact in every format's precision.
const heightfield base = [] {
    heightfield f;
    for (int k : {0, 1, 64, 127, 128, 200, 254, 255, 3, 30, 99, 250}) f.push_back(static_cast<float>(k / 255.0));
    return f;
}();

// Skips the four header lines, then reads numbers until one fails to parse; the caller's size
// check catches a list that ends early.
heightfield parse_octave(const std::string& text) {
    std::istringstream in(text);
    std::string line;
    for (int i = 0; i < 4; ++i) std::getline(in, line);
    heightfield values;
    for (double v; in >> v;) values.push_back(static_cast<float>(v));
    return values;
}

}  // namespace

TEST_F(FieldconvCommand, EveryReaderWithEveryWriter) {
    const char* inputs[] = {".pgm", ".pg8", ".gif", ".pot", ".tga", ".mat", ".png"};
    const char* outputs[] = {".pgm", ".pg8", ".gif", ".pot", ".tga", ".mat", ".oct", ".png"};
    for (const char* in : inputs) {
        const std::string in_name = std::string("in") + in;
        capture([&] { return save_by_extension(base, 4, 3, path(in_name).c_str()); });
        heightfield loaded;
        std::uint32_t xsize = 0, ysize = 0;
        capture([&] { return load_by_extension(loaded, xsize, ysize, path(in_name).c_str()); });
        for (const char* out : outputs) {
            const std::string out_name = std::string("out") + out;
            const std::string label = in_name + " -> " + out_name;
            const run_result r = fieldconv(in_name + " " + out_name);
            ASSERT_EQ(r.status, 0) << label << r.err;
            EXPECT_NE(r.out.find(in_name + ": [4 x 3] \n"), std::string::npos) << label << r.out;
            EXPECT_NE(r.out.find("Writing "), std::string::npos) << label;

            // The bytes are exactly what the library writes for the field
            // it loads ...
            capture(
                [&] { return save_by_extension(loaded, xsize, ysize, path("expected" + std::string(out)).c_str()); });
            EXPECT_EQ(read_file(path(out_name)), read_file(path("expected" + std::string(out)))) << label;

            // ... and they hold the original heights.
            heightfield back;
            if (std::string(out) == ".oct") {
                back = parse_octave(read_file(path(out_name)));
            } else {
                capture([&] { return load_by_extension(back, xsize, ysize, path(out_name).c_str()); });
                EXPECT_EQ(xsize, 4u) << label;
                EXPECT_EQ(ysize, 3u) << label;
            }
            ASSERT_EQ(back.size(), base.size()) << label;
            for (std::size_t i = 0; i < base.size(); ++i)
                EXPECT_NEAR(back[i], base[i], 1.01 / 255) << label << " sample " << i;
        }
    }
}

TEST_F(FieldconvCommand, UsageAndBadNames) {
    for (const char* arguments : {"", "one", "a b c"}) {
        const run_result r = fieldconv(arguments);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err.rfind("Usage: fieldconv <infile> <outfile>\n", 0), 0u);
        EXPECT_NE(r.err.find(".pot"), std::string::npos);
    }
    capture([&] { return write_pgm_ascii(base, 4, 3, path("f.pgm").c_str()); });
    run_result r;
    for (const char* name : {"f.PGM", "f"}) {
        r = fieldconv(std::string("f.pgm ") + name);
        EXPECT_EQ(r.status, 1) << name;
        EXPECT_EQ(r.err.rfind("Error: " + std::string(name) + " has a missing or unknown file extension ", 0), 0u)
            << r.err;
        EXPECT_FALSE(file_exists(path(name)));
    }
    r = fieldconv("f.pgm /dev/full");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "Error: /dev/full has a missing or unknown file extension full\n");
}

TEST_F(FieldconvCommand, LoadProblemsAndUnknownInputNames) {
    // The format is chosen here by the call, not by the name. An unknown extension on an input
    // brings only a warning, and the file is still converted.
    capture([&] { return write_pgm_ascii(base, 4, 3, path("f.PGM").c_str()); });
    run_result r = fieldconv("f.PGM f.mat");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "Warning: f.PGM has a missing or unknown file extension\n");
    // A bare header: the size bytes stay at 1, which makes 0x0101 = 257 pixels each way, and no
    // pixel data follows.
    write_file(path("short.tga"), std::string(18, '\x01').replace(2, 1, 1, '\x02').replace(16, 2, "\x18\x20"));
    r = fieldconv("short.tga f.mat");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "Read error, short.tga file appears truncated.\n");
    EXPECT_EQ(r.out, "");
}

// An output that cannot be opened is refused before the input is read, with
// the message that format's writer gives (Targa and MAT have their own).
TEST_F(FieldconvCommand, AnOutputThatCannotBeOpenedGetsItsWritersMessage) {
    capture([&] { return write_pgm_ascii(base, 4, 3, path("f.pgm").c_str()); });
    const std::string gone = ": No such file or directory\n";
    struct {
        const char* arguments;
        std::string err;
    } cases[] = {
        {"f.pgm missing/o.tga", "Trouble opening TGA file missing/o.tga\n"},
        {"--format tga f.pgm missing/o", "Trouble opening TGA file missing/o\n"},
        {"f.pgm missing/o.mat", "Error opening file.\n" + gone},
        {"f.pgm missing/o.pgm", "Could not open output file " + gone},
        {"f.pgm missing/o.gif", "Could not open output file " + gone},
        {"f.pgm missing/o.png", "Could not open output file " + gone},
    };
    for (const auto& c : cases) {
        const run_result r = fieldconv(c.arguments);
        EXPECT_EQ(r.status, 1) << c.arguments;
        EXPECT_EQ(r.err, c.err) << c.arguments;
        EXPECT_EQ(r.out, "") << c.arguments << ": nothing is read first";
    }
}

// The later formats' names say which format was expected: a missing file
// and bytes that are no format at all are reported with the name, where
// the historic names fall back to the MAT reader.
TEST_F(FieldconvCommand, LaterFormatsNamesReportTheirOwnFailures) {
    write_file(path("text.png"), "hello world, no picture\n");
    write_file(path("text.tif"), "hello world, no picture\n");
    write_file(path("text.JPG"), "hello world, no picture\n");
    struct {
        const char* name;
        std::string err;
    } cases[] = {
        {"text.png", "text.png is not a PNG file\n"},
        {"text.tif", "text.tif is not a TIFF file\n"},
        {"text.JPG", "text.JPG is not a JPEG file\n"},
        {"absent.png", "Could not open PNG file absent.png: No such file or directory\n"},
        {"absent.tiff", "Could not open TIFF file absent.tiff: No such file or directory\n"},
        {"absent.jpeg", "Could not open JPEG file absent.jpeg: No such file or directory\n"},
        {"absent.pgm", "Could not open input file : No such file or directory\n"},
    };
    for (const auto& c : cases) {
        const run_result r = fieldconv(std::string(c.name) + " o.pgm");
        EXPECT_EQ(r.status, 1) << c.name;
        EXPECT_EQ(r.err, c.err) << c.name;
        EXPECT_EQ(r.out, "") << c.name;
    }
    // A picture under another picture's name is still read by its content.
    capture([&] { return write_gif_field(base, 4, 3, path("gif.png").c_str()); });
    const run_result r = fieldconv("gif.png o.pgm");
    EXPECT_EQ(r.status, 0) << r.err;
}

// A DEM in metres written as an image: each level clamped to the format's
// range, with a warning that counts them (a P2 value above maxval, a byte
// taken modulo 256, had made invalid or wrong files), or mapped onto 0..1
// first by zeb's value options.
TEST_F(FieldconvCommand, FieldsOutsideZeroToOneAreClampedOrMapped) {
    const std::string grid = data_path("dem/grid-gdal.asc");
    run_result r = fieldconv(quote(grid) + " dem.pgm");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(read_file(path("dem.pgm")), "P2\n4 3\n255\n127 255 255 255 \n255 255 127 255 \n255 255 255 255 \n");
    EXPECT_NE(r.err.find("Warning: dem.pgm: 10 samples lie outside 0..1 and were clamped to the format's levels "
                         "0..255\n"),
              std::string::npos)
        << r.err;
    // (v - 0.5) / 203 of 100 r + c + 0.5, the hole at the lowest sample.
    r = fieldconv("--normalise " + quote(grid) + " dem.pg8");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find(grid + ": values 0.5..203.5 mapped onto 0..1\n"), std::string::npos) << r.out;
    std::string expected = "P5\n4 3\n255\n";
    for (int row = 0; row < 3; ++row)
        for (int column = 0; column < 4; ++column) {
            const double v = row == 1 && column == 2 ? 0 : 100 * row + column;
            expected += static_cast<char>(static_cast<int>(static_cast<float>(v / 203.0) * 255.0));
        }
    EXPECT_EQ(read_file(path("dem.pg8")), expected);
    EXPECT_EQ(r.err.find("clamped"), std::string::npos);
    r = fieldconv("--range 0:1000 --invert " + quote(grid) + " dem.pg8");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(static_cast<unsigned char>(read_file(path("dem.pg8"))[12]), 254u) << "1 - 0.5 / 1000";
    r = fieldconv("--range 1:1 " + quote(grid) + " dem.pgm");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err.substr(0, r.err.find('\n') + 1),
              "fieldconv: --range needs LO:HI, two different finite numbers, not 1:1\n");
}
