// The PGM reader (through read_by_content) and the two PGM writers.
#include <cmath>
#include <cstring>
#include <random>

#include "fieldio/fieldio.h"
#include "support.h"

namespace {

// Feeds PGM contents to read_by_content, runs the two writers, and checks samples, sizes, results
// and printed messages. load puts the contents in one scratch file and reads it into the fixture's
// members, which a later load can overwrite, so checks come before the next load. Expected samples
// mostly come from scaled or fixture_values, which repeat the reader's division, and are compared
// exactly rather than within a tolerance. The writer tests compare whole files, and one sends a
// raster through reader and writer and back.
class PgmTest : public scratch_test {
protected:
    heightfield field;
    // Starts at 99, a size no test here expects, so that a reader which leaves the sizes unset is
    // noticed.
    std::uint32_t xsize = 99, ysize = 99;

    call_result load(const std::string& contents) {
        write_file(path("in.pgm"), contents);
        return capture([&] { return read_by_content(field, xsize, ysize, path("in.pgm").c_str()); });
    }
};

// Divides in double and rounds to float once; dividing floats instead could differ in the last bit
// and break the exact comparisons.
std::vector<float> scaled(std::initializer_list<double> values, double maxval) {
    std::vector<float> out;
    for (double v : values) out.push_back(static_cast<float>(v / maxval));
    return out;
}

std::vector<float> fixture_values(const char* name, double maxval) {
    std::vector<float> out;
    std::istringstream in(read_file(data_path(name)));
    for (double v; in >> v;) out.push_back(static_cast<float>(v / maxval));
    return out;
}

}  // namespace

TEST_F(PgmTest, AsciiWithCommentLine) {
    const call_result r = load("P2\n# made by hand\n3 2\n255\n0 128 255 255 128 0\n");
    EXPECT_EQ(r.result, 0);
    EXPECT_EQ(r.out, "6 elements read.\n");
    EXPECT_EQ(xsize, 3u);
    EXPECT_EQ(ysize, 2u);
    EXPECT_EQ(field, scaled({0, 128, 255, 255, 128, 0}, 255));
}

TEST_F(PgmTest, HeaderVariantsReadAlike) {
    struct {
        const char* contents;
        std::vector<float> expected;
    } cases[] = {
        {"P2\r\n# comment\r\n# another\r\n2 1\r\n255\r\n51 102\r\n", scaled({51, 102}, 255)},
        {"P2 2 1 255 51 102", scaled({51, 102}, 255)},
        {"P2\n#\n#x\n2 1\n10\n5 10\n", {0.5f, 1.0f}},
        // Samples are floating-point text; letters count as 0.
        {"P2\n3 1\n1\n0.25 abc 1e0\n", {0.25f, 0.0f, 1.0f}},
        {"P2\n3 1\n4\n+2 0x2 -0\n", {0.5f, 0.5f, -0.0f}},
        // A comment after the width is not one: "#" is the height, 0.
        {"P2\n2 # 255\n", {}},
    };
    for (const auto& c : cases) {
        const call_result r = load(c.contents);
        EXPECT_EQ(r.status, 0) << c.contents << r.err;
        EXPECT_EQ(field, c.expected) << c.contents;
        // The case whose height reads as 0 has no samples, and back() on an empty vector is
        // undefined. The sign is checked apart because -0.0f == 0.0f, so comparing the vectors
        // would miss a lost minus.
        if (!c.expected.empty()) {
            EXPECT_EQ(std::signbit(field.back()), std::signbit(c.expected.back())) << c.contents;
        }
    }
}

TEST_F(PgmTest, MissingSamplesAreZeroAndExtraOnesIgnored) {
    call_result r = load("P2\n3 2\n255\n255 255\n");
    EXPECT_EQ(r.result, 0);
    // 3 x 2 asks for 6 samples and the text has 2, so 4 are reported missing and stay 0; the
    // result is still success.
    EXPECT_EQ(r.out, "2 elements read.\nWarning: 4 points missing.\n");
    EXPECT_EQ(field, scaled({255, 255, 0, 0, 0, 0}, 255));

    r = load("P2\n2 1\n255\n255 0 17 18 19\n");
    EXPECT_EQ(r.out, "2 elements read.\n");
    EXPECT_EQ(field, scaled({255, 0}, 255));

    r = load("P5\n2 2\n255\n\x7f");
    EXPECT_EQ(r.out, "1 elements read.\nWarning: 3 points missing.\n");
    EXPECT_EQ(field, scaled({127, 0, 0, 0}, 255));
}

TEST_F(PgmTest, BinaryKeepsWhiteSpaceBytesAsSamples) {
    // 32 is a space and 10 a newline. Only the one white space byte after the maxval may be
    // skipped, or these samples would be lost and the rest would shift.
    const call_result r = load(std::string("P5\n3 1\n255\n") + bytes({32, 10, 255}));
    EXPECT_EQ(r.result, 0);
    EXPECT_EQ(field, scaled({32, 10, 255}, 255));
}

TEST_F(PgmTest, BinaryAboveMaxval255HoldsTwoBytesMostSignificantFirst) {
    // 0x12 0x34 is 4660; with the bytes swapped it would read 13330, and the last sample 256
    // instead of 1.
    const call_result r = load(std::string("P5\n3 1\n65535\n") + bytes({0x12, 0x34, 0xff, 0xff, 0, 1}));
    EXPECT_EQ(r.out, "3 elements read.\n");
    EXPECT_EQ(field, scaled({0x1234, 65535, 1}, 65535));
}

TEST_F(PgmTest, FilesWrittenByOtherTools) {
    struct {
        const char* file;
        const char* values;
        double maxval;
    } cases[] = {
        {"netpbm-8bit.pgm", "field8.txt", 255},
        {"netpbm-16bit.pgm", "field16.txt", 65535},
        {"magick-ascii.pgm", "field8.txt", 255},
    };
    for (const auto& c : cases) {
        // Two cases expect the same field8.txt values, so without this a read that stored nothing
        // could pass on samples left from before.
        field.clear();
        const call_result r = capture([&] { return read_by_content(field, xsize, ysize, data_path(c.file).c_str()); });
        EXPECT_EQ(r.result, 0) << c.file;
        EXPECT_EQ(xsize, 5u);
        EXPECT_EQ(ysize, 3u);
        EXPECT_EQ(field, fixture_values(c.values, c.maxval)) << c.file;
    }
}

TEST_F(PgmTest, EmptyRaster) {
    const call_result r = load("P5\n0 7\n255\n");
    EXPECT_EQ(r.result, 0);
    EXPECT_EQ(r.out, "0 elements read.\n");
    EXPECT_EQ(xsize, 0u);
    EXPECT_TRUE(field.empty());
}

TEST_F(PgmTest, LongTokensAndComments) {
    const std::string long_comment = "# " + std::string(5000, 'c') + "\n";
    // 3000 zeros and then a 3: a token cut short anywhere would read as 0, while the whole one
    // gives 3 / 3 = 1.
    const std::string long_token = std::string(3000, '0') + "3";
    const call_result r = load("P2\n" + long_comment + "1 1\n3\n" + long_token + "\n");
    EXPECT_EQ(r.result, 0);
    EXPECT_EQ(field, std::vector<float>{1.0f});
}

TEST_F(PgmTest, BrokenHeadersAreRefused) {
    struct {
        const char* contents;
        const char* reason;
    } cases[] = {
        {"P2", "file ends before the width"},
        {"P2\n# only a comment\n", "file ends before the width"},
        {"P2\n3", "file ends before the height"},
        {"P2\n3 2", "file ends before the maxval"},
        {"P2\n3 2 255", "file ends before the raster"},
        {"P2\n3 2 x\n", "maxval is not a positive number"},
        {"P2\n3 2 0\n", "maxval is not a positive number"},
        {"P2\n3 2 -5\n", "maxval is not a positive number"},
        {"P2\n3 2 inf\n", "maxval is not a positive number"},
        {"P2\n3 2 nan\n", "maxval is not a positive number"},
        {"P5\n-3 2 255\n", "negative width"},
        {"P5\n3 -2 255\n", "negative height"},
        {"P5\n4294967296 1 255\n", "width too large"},
    };
    // inf is greater than 0 and nan compares false with everything, so a plain test for maxval <=
    // 0 would let both through. The width 4294967296 is 2^32, which would wrap to 0 in 32 bits and
    // pass for an empty raster.
    for (const auto& c : cases) {
        const call_result r = load(c.contents);
        EXPECT_EQ(r.status, 1) << c.contents;
        EXPECT_EQ(r.err, path("in.pgm") + ": bad PGM header: " + c.reason + "\n") << c.contents;
    }
}

TEST_F(PgmTest, ShortFilesAndHugeClaims) {
    // One byte is less than the two-byte signature, so the file fails before any format is chosen.
    call_result r = load("P");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err.rfind("Could not read file: ", 0), 0u) << r.err;

    r = capture([&] { return read_by_content(field, xsize, ysize, path("absent.pgm").c_str()); });
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "Could not open input file : No such file or directory\n");

    // 4294967295 x 4294967295 samples claimed by a file of 29 bytes, 27
    // after the signature: no cut file, and refused before any memory.
    r = load("P5\n4294967295 4294967295\n255\n");
    EXPECT_EQ(r.status, 1);
    // The claimed count is 4294967295 squared, which still fits in 64 unsigned bits; in 32 bits it
    // would wrap to 1 and look harmless.
    EXPECT_EQ(r.err, path("in.pgm") +
                         ": the PGM header claims 18446744065119617025 samples, and the file can hold at most 27 of "
                         "them: it is not a cut file but a false claim\n");
    // A file cut to a tenth of its raster keeps its warning and its zeros.
    std::string cut = "P5\n2000 1000\n255\n" + std::string(200000, '\x80');
    r = load(cut);
    EXPECT_EQ(r.status, 0) << r.err;
    // 2000 x 1000 is 2000000 samples, of which 200000 are there. A shortfall of this size has to
    // remain a warning, unlike the claim above.
    EXPECT_EQ(r.out, "200000 elements read.\nWarning: 1800000 points missing.\n");
}

TEST_F(PgmTest, AsciiWriterExamples) {
    capture([&] { return write_pgm_ascii({0.5f, 1.0f}, 2, 1, path("a.pgm").c_str()); });
    // Levels are cut, not rounded: 0.5 * 255 = 127.5 gives 127. Each sample has a space after it,
    // the last of a row too.
    EXPECT_EQ(read_file(path("a.pgm")), "P2\n2 1\n255\n127 255 \n");
    // Samples outside 0..1 are clamped to the maxval's range (netpbm refuses
    // a value above maxval), with a warning that counts them; NaN writes 0.
    const call_result r = capture([&] {
        return write_pgm_ascii({1.5f, -0.5f, 0.0f, 1e30f, NAN, -1e30f}, 3, 2, path("b.pgm").c_str());
    });
    EXPECT_EQ(read_file(path("b.pgm")), "P2\n3 2\n255\n255 0 0 \n255 0 0 \n");
    // The four are 1.5, -0.5, 1e30 and -1e30; NaN is written as 0 but not counted.
    EXPECT_EQ(r.err, "Warning: " + path("b.pgm") +
                         ": 4 samples lie outside 0..1 and were clamped to the format's levels 0..255\n");
}

TEST_F(PgmTest, BinaryWriterExamples) {
    capture([&] { return write_pgm_binary({0.5f, 1.0f}, 2, 1, path("a.pgm").c_str()); });
    EXPECT_EQ(read_file(path("a.pgm")), "P5\n2 1\n255\n" + bytes({127, 255}));
    // Clamped, where the low byte of 382 and of -127 had come back as other heights.
    const call_result r = capture([&] { return write_pgm_binary({1.5f, -0.5f, NAN}, 3, 1, path("b.pgm").c_str()); });
    // Unclamped, 1.5 * 255 cuts to 382, whose low byte is 126, and -0.5 * 255 to -127, whose low
    // byte is 129.
    EXPECT_EQ(read_file(path("b.pgm")), "P5\n3 1\n255\n" + bytes({255, 0, 0}));
    EXPECT_EQ(r.err, "Warning: " + path("b.pgm") +
                         ": 2 samples lie outside 0..1 and were clamped to the format's levels 0..255\n");
}

TEST_F(PgmTest, EightBitFilesSurviveAReadAndAWrite) {
    std::string raster;
    for (int i = 0; i < 256; ++i) raster.push_back(static_cast<char>(i));
    load("P5\n16 16\n255\n" + raster);
    capture([&] { return write_pgm_binary(field, xsize, ysize, path("b.pgm").c_str()); });
    // The writer cuts fractions, so this holds only if every level k, read as the float nearest k
    // / 255, comes back as k and not k - 1.
    EXPECT_EQ(read_file(path("b.pgm")), "P5\n16 16\n255\n" + raster);
    capture([&] { return write_pgm_ascii(field, xsize, ysize, path("a.pgm").c_str()); });
    // Read into a second field so that the first stays as the reference for the comparison.
    heightfield again;
    capture([&] { return read_by_content(again, xsize, ysize, path("a.pgm").c_str()); });
    EXPECT_EQ(again, field);
}

TEST_F(PgmTest, AsciiSamplesConvertExactlyAsStrtodDoes) {
    // Many tokens of every shape, across many buffer refills, so that some
    // straddle a refill.
    std::mt19937 random(5);
    // Shapes that a plain digit loop would get wrong: "12abc" is 12, "0x1p3" is 8, a lone sign is
    // 0, and the 23-digit number overflows 64 bits.
    const char* odd_tokens[] = {"+5",
                                "-0",
                                "1.5",
                                "1e3",
                                "inf",
                                "-inf",
                                "nan",
                                "0x1p3",
                                "12abc",
                                "-",
                                "+",
                                "007",
                                "99999999999999999999999",
                                "-123456789012345678",
                                "1234567890123456789",
                                ".5"};
    std::string raster;
    std::vector<float> expected;
    const double maxval = 1000;
    for (int i = 0; i < 200000; ++i) {
        std::string token;
        switch (random() % 4) {
            case 0:
                token = odd_tokens[random() % std::size(odd_tokens)];
                break;
            case 1:
                token = std::to_string(random() % 100000);
                break;
            case 2:
                // Puts a minus sign before the digits; a draw of 0 would give "-0", whose sign has
                // to survive.
                token = std::to_string(random() % 1000000000000000000ull).insert(0, 1, '-');
                break;
            default:
                // Draws go up to 4294967295, beyond the 24 bits a float holds exactly, so many of
                // these tokens need rounding.
                token = std::to_string(random());
                break;
        }
        raster += token + (random() % 7 == 0 ? "\r\n" : " ");
        // Rounds twice, unlike scaled: the token becomes a float first, is divided in double, and
        // is rounded again. 4294967295 is thus already 4294967296 before the division, and leaving
        // out the inner cast would change some last bits.
        expected.push_back(static_cast<float>(static_cast<float>(std::strtod(token.c_str(), nullptr)) / maxval));
    }
    // The width and maxval in this header have to match the loop count and the maxval constant
    // above.
    const call_result r = load("P2\n200000 1\n1000\n" + raster);
    ASSERT_EQ(r.result, 0);
    ASSERT_EQ(field.size(), expected.size());
    // Compares bytes because the "nan" tokens give samples unequal to themselves under ==, and
    // because -0 would pass for 0.
    EXPECT_EQ(std::memcmp(field.data(), expected.data(), expected.size() * sizeof(float)), 0);
    for (std::size_t i = 0; i < field.size(); ++i)
        if (std::memcmp(&field[i], &expected[i], sizeof(float)) != 0) {
            // Names the first differing sample only, as one conversion error could otherwise print
            // thousands of lines.
            ADD_FAILURE() << "sample " << i << ": " << field[i] << " instead of " << expected[i];
            break;
        }
}
