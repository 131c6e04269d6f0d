// TIFF heightfields: the fixtures of tests/data/tiff (make_fixtures.py says
// how each was made) against their patterns, the writer's round trip, and
// hand-made files whose headers lie.
#include <cmath>
#include <filesystem>
#include <cstring>
#include <limits>

#include "fieldio/fieldio.h"
#include "support.h"

namespace {

// The weights add up to 1, so equal channels keep their value and colours scaled to 0..1 stay in
// that range.
double luma(double r, double g, double b) { return 0.2126 * r + 0.7152 * g + 0.0722 * b; }

// One fixture, the format wording the reader prints for it, and the value expected at column x,
// row y after the reader's own scaling.
struct tiff_case {
    const char* file;
    const char* report;
    double (*pattern)(int x, int y);
};

const tiff_case tiff_cases[] = {
    {"byte-gdal.tif", "8-bit grey", [](int x, int y) { return (12 * x + 8 * y + 10) / 255.0; }},
    {"grey-pillow.tif", "8-bit grey", [](int x, int y) { return (12 * x + 8 * y + 10) / 255.0; }},
    {"uint16-tiled-lzw-gdal.tif", "16-bit grey", [](int x, int y) { return (4000 * x + 500 * y + 7) / 65535.0; }},
    {"grey16-zip-magick.tif", "16-bit grey", [](int x, int y) { return (4000 * x + 500 * y + 7) / 65535.0; }},
    {"int16-gdal.tif", "16-bit signed", [](int x, int y) { return 300.0 * x - 1000.0 * y - 5; }},
    {"float32-gdal.tif", "32-bit float", [](int x, int y) { return 100.25 * x - 37.5 * y + 0.125; }},
    {"float64-deflate-gdal.tif", "64-bit float", [](int x, int y) { return 100.25 * x - 37.5 * y + 0.125; }},
    {"rgb-pillow.tif", "8-bit RGB",
     [](int x, int y) { return luma((14 * x + 10) / 255.0, (28 * y + 20) / 255.0, (200 - 9 * x) / 255.0); }},
    {"palette-pillow.tif", "8-bit palette",
     [](int x, int y) {
         const int i = (x + 2 * y) % 8;
         return luma(32 * i / 255.0, (255 - 32 * i) / 255.0, 16 * i / 255.0);
     }},
    {"bilevel-pillow.tif", "1-bit grey", [](int x, int y) { return static_cast<double>((x + y) % 2); }},
    // Sample formats and layouts that read alike by mistake: signed bytes
    // and words as stored, unsigned 32-bit scaled by 2^32 - 1, min-is-white
    // inverted, planes summed to luma, 2 and 4-bit samples by their depth.
    {"int8-gdal.tif", "8-bit signed", [](int x, int y) { return x - 8.0 * y - 20; }},
    {"int32-gdal.tif", "32-bit signed", [](int x, int y) { return 300000.0 * x - 1000000.0 * y - 5; }},
    {"uint32-gdal.tif", "32-bit grey", [](int x, int y) { return (40000000.0 * x + 5000.0 * y + 7) / 4294967295.0; }},
    {"miniswhite-gdal.tif", "8-bit grey", [](int x, int y) { return (12 * x + 8 * y + 10) / 255.0; }},
    {"planar-gdal.tif", "8-bit RGB",
     [](int x, int y) { return luma((14 * x + 10) / 255.0, (28 * y + 20) / 255.0, (200 - 9 * x) / 255.0); }},
    {"nbits2-gdal.tif", "2-bit grey", [](int x, int y) { return ((x + y) % 4) / 3.0; }},
    {"nbits4-gdal.tif", "4-bit grey", [](int x, int y) { return ((x + 2 * y) % 16) / 15.0; }},
    // NaN as the no-data value matches NaN samples: (3, 2) takes -262.375.
    {"nan-nodata-gdal.tif", "32-bit float",
     [](int x, int y) { return x == 3 && y == 2 ? -262.375 : 100.25 * x - 37.5 * y + 0.125; }},
    // Nothing but no-data: 0, not an infinity.
    {"all-nodata-gdal.tif", "32-bit float", [](int, int) { return 0.0; }},
    // No-data samples at (0, 0), (5, 3), (15, 7) take the lowest valid one,
    // -262.375 at (0, 7).
    {"nodata-gdal.tif", "32-bit float",
     [](int x, int y) {
         const bool hole = (x == 0 && y == 0) || (x == 5 && y == 3) || (x == 15 && y == 7);
         return hole ? -262.375 : 100.25 * x - 37.5 * y + 0.125;
     }},
};

// A little-endian TIFF of one 8-bit grey strip, its IFD right after the
// header and its strip after the IFD, with the sizes and strip it claims.
std::string hand_made_tiff(std::uint32_t width, std::uint32_t height, std::uint32_t strip_offset,
                           std::uint32_t strip_bytes, const std::string& data, std::uint32_t compression = 1) {
    const std::pair<unsigned, std::uint32_t> tags[] = {
        {256, width},        {257, height}, {258, 8},      {259, compression}, {262, 1},
        {273, strip_offset}, {277, 1},      {278, height}, {279, strip_bytes},
    };
    std::string ifd = le16(static_cast<unsigned>(std::size(tags)));
    for (const auto& [tag, value] : tags) ifd += le16(tag) + le16(4) + le32(1) + le32(value);
    return "II*" + std::string(1, '\0') + le32(8) + ifd + le32(0) + data;
}

class TiffTest : public scratch_test {
protected:
    heightfield field;
    std::uint32_t xsize = 0, ysize = 0;
    // The reader is picked by the file name's extension, so the name must carry one; unlike the
    // Targa fixture's load, this one takes a file that already exists.
    call_result load(const std::string& name) {
        return capture([&] { return load_by_extension(field, xsize, ysize, name.c_str()); });
    }
};

}  // namespace

TEST_F(TiffTest, FixturesFromGdalPillowAndImageMagickHoldTheirPatterns) {
    for (const tiff_case& c : tiff_cases) {
        const std::string name = data_path(std::string("tiff/") + c.file);
        const call_result r = load(name);
        ASSERT_EQ(r.status, 0) << c.file << r.err;
        EXPECT_NE(r.out.find("TIFF file " + name + ": [16 x 8] " + c.report + "\n"), std::string::npos)
            << c.file << r.out;
        ASSERT_EQ(xsize, 16u);
        ASSERT_EQ(ysize, 8u);
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 16; ++x)
                EXPECT_FLOAT_EQ(field[static_cast<std::size_t>(y * 16 + x)], static_cast<float>(c.pattern(x, y)))
                    << c.file << " at " << x << "," << y;
    }
    const call_result r = load(data_path("tiff/nodata-gdal.tif"));
    EXPECT_EQ(r.err, "Warning: TIFF file " + data_path("tiff/nodata-gdal.tif") +
                         ": 3 samples hold the no-data value -9999; they take the lowest valid sample, -262.375\n");
}

TEST_F(TiffTest, WrittenFilesRoundTripEveryFloatExactly) {
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    // Includes values that ordinary comparison would get wrong: NaN differs from itself and -0.0
    // equals 0.0, so the samples are compared by their bytes. 3.0e-39f is subnormal and would be
    // lost if small values were flushed to zero.
    const heightfield written = {0.0f, -0.0f, 1.0f, 0.1f, -877.25f, 1e30f, nan, inf, -inf, 3.0e-39f, 0.5f, 2.0f};
    // Both spellings of the extension, in either case, must choose the TIFF writer and reader.
    for (const char* name : {"out.tif", "OUT.TIFF"}) {
        ASSERT_EQ(capture([&] { return save_by_extension(written, 4, 3, path(name).c_str()); }).status, 0) << name;
        const call_result r = load(path(name));
        ASSERT_EQ(r.status, 0) << r.err;
        ASSERT_EQ(xsize, 4u);
        ASSERT_EQ(ysize, 3u);
        for (std::size_t i = 0; i < written.size(); ++i)
            EXPECT_EQ(std::memcmp(&field[i], &written[i], 4), 0) << name << " sample " << i << ": " << field[i];
    }
    EXPECT_EQ(read_file(path("out.tif")).substr(0, 4), std::string("II*\0", 4));
}

TEST_F(TiffTest, LyingHeadersAreRefusedBeforeAnythingIsReserved) {
    // 65535 x 65535 pixels in a 10-byte deflated strip (at most 1032 times
    // as many bytes); a strip past the end.
    write_file(path("claims.tif"), hand_made_tiff(65535, 65535, 122, 10, std::string(10, '\0'), 8));
    write_file(path("past.tif"), hand_made_tiff(4, 4, 5000, 16, std::string(16, '\0')));
    write_file(path("fine.tif"), hand_made_tiff(4, 4, 122, 16, std::string(16, '\x80')));
    call_result r = load(path("claims.tif"));
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "TIFF file " + path("claims.tif") +
                         " claims 65535 x 65535 pixels, more than its 10 bytes of image data can hold\n");
    EXPECT_TRUE(field.empty());
    r = load(path("past.tif"));
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err,
              "TIFF file " + path("past.tif") + " has image data past its end (strip 0 at byte 5000, 16 bytes long)\n");
    r = load(path("fine.tif"));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(field, heightfield(16, static_cast<float>(128 / 255.0)));
    // Tiles of 16400 x 63487 for 16 x 8 pixels (2 GB a tile), found by the
    // fuzzer: refused before the tile's buffer is made, after libtiff's
    // warnings about the damaged directory.
    const std::string huge = std::string(FUZZ_REGRESSIONS) + "/read_tiff/tiles_far_larger_than_the_image.tif";
    r = load(huge);
    EXPECT_EQ(r.status, 1);
    const std::string refusal =
        "TIFF file " + huge + " has 16400 x 63487 tiles for 16 x 8 pixels, far larger than the image\n";
    EXPECT_EQ(r.err.substr(r.err.size() - std::min(r.err.size(), refusal.size())), refusal) << r.err;
    // Cut inside its header: libtiff's reason.
    write_file(path("cut.tif"), read_file(data_path("tiff/byte-gdal.tif")).substr(0, 12));
    r = load(path("cut.tif"));
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err.rfind("Could not read TIFF file " + path("cut.tif") + ": ", 0), 0u) << r.err;
}

// A tile is decoded whole, however little of it lies in the image: 16 rows
// of 8192 pixels, 16 doubles each, in one tile 1024 high is a 1 GiB buffer
// for 5000 bytes of LZW data (which can hold at most 4096 times that), and
// is refused before anything is reserved.
TEST_F(TiffTest, ATileLargerThanItsBytesCanHoldIsRefused) {
    const std::uint32_t data_bytes = 5000;
    const std::pair<unsigned, std::pair<unsigned, std::uint32_t>> tags[] = {
        {256, {4, 8192}}, {257, {4, 16}},   {258, {3, 64}}, {259, {3, 5}},          {262, {3, 1}}, {277, {3, 16}},
        {322, {4, 8192}}, {323, {4, 1024}}, {324, {4, 0}},  {325, {4, data_bytes}}, {339, {3, 3}},
    };
    const std::uint32_t data_at = 8 + 2 + 12 * static_cast<std::uint32_t>(std::size(tags)) + 4;
    std::string ifd = le16(static_cast<unsigned>(std::size(tags)));
    for (const auto& [tag, typed] : tags) {
        const auto [type, value] = typed;
        const std::uint32_t v = tag == 324 ? data_at : value;
        ifd += le16(tag) + le16(type) + le32(1) + (type == 3 ? le16(v) + le16(0) : le32(v));
    }
    write_file(path("tile.tif"),
               "II*" + std::string(1, '\0') + le32(8) + ifd + le32(0) + std::string(data_bytes, '\0'));
    const call_result r = load(path("tile.tif"));
    EXPECT_EQ(r.status, 1);
    // libtiff warns first of the samples beyond grey, which it takes as extra.
    const std::string refusal =
        "TIFF file " + path("tile.tif") +
        " has tiles of 1073741824 bytes decoded, more than its 5000 bytes of image data can hold\n";
    ASSERT_GE(r.err.size(), refusal.size());
    EXPECT_EQ(r.err.substr(r.err.size() - refusal.size()), refusal) << r.err;
}
