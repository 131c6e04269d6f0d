// 16-bit Targa heightfields, byte by byte.
#include "fieldio/fieldio.h"
#include "support.h"

namespace {

// Builds small Targa files byte by byte, runs them through the heightfield reader and checks
// samples, sizes and messages; the writer's output is likewise held against expected bytes. A
// pixel is stored blue, green, red, and a sample's 16-bit code takes green as its low byte and red
// as its high byte. The header helper gives the 18 bytes of an uncompressed 24-bit image, sizes
// little-endian, and tests patch single bytes of it before appending data. Reads within a test
// share the fixture's field and sizes, so these must be checked before the next read.
std::string header(int width, int height, int descriptor = 32) {
    std::string h(18, '\0');
    h[2] = 2;
    h[12] = static_cast<char>(width % 256);
    h[13] = static_cast<char>(width / 256);
    h[14] = static_cast<char>(height % 256);
    h[15] = static_cast<char>(height / 256);
    h[16] = 24;
    h[17] = static_cast<char>(descriptor);
    // Bit 5 of the descriptor, the default 32, declares the top row first; 0 declares the bottom
    // row first.
    return h;
}

class Tga16Test : public scratch_test {
protected:
    heightfield field;
    std::uint32_t xsize = 0, ysize = 0;
    // Each call overwrites in.tga and reads into the same field, so capacity left by one load is
    // still there at the next.
    call_result load(const std::string& contents) {
        write_file(path("in.tga"), contents);
        return capture([&] { return load_heightfield(field, xsize, ysize, path("in.tga").c_str(), TYPE_TGA); });
    }
    std::string written(const heightfield& samples, std::uint32_t w, std::uint32_t h, const std::string& err = "") {
        const call_result r = capture([&] { return write_tga16(samples, w, h, path("out.tga").c_str()); });
        EXPECT_EQ(r.result, 0);
        // Both output streams are compared as one string, so a caller that expects a warning must
        // pass its full text.
        EXPECT_EQ(r.out + r.err, err);
        return read_file(path("out.tga"));
    }
};

}  // namespace

TEST_F(Tga16Test, HeaderSizesAndPixelCodes) {
    std::string raster;
    // Blue runs through 0 to 255 while green and red hold 0x34 + 256 * 0x12 = 0x1234, so a reader
    // that mixed blue in would give differing samples.
    for (int i = 0; i < 512; ++i) raster += bytes({i % 256, 0x34, 0x12});
    // Pixels 1 and 2, at bytes 3 and 6, take the end codes 65535 and 0, which must read as exactly
    // 1 and 0.
    raster.replace(3, 3, bytes({7, 0xff, 0xff}));
    raster.replace(6, 3, bytes({0, 0, 0}));
    const call_result r = load(header(256, 2) + raster + "trailing bytes are ignored");
    EXPECT_EQ(r.result, 0);
    EXPECT_EQ(r.out + r.err, "");
    EXPECT_EQ(xsize, 256u);
    EXPECT_EQ(ysize, 2u);
    ASSERT_EQ(field.size(), 512u);
    EXPECT_EQ(field[0], static_cast<float>(0x1234 / 65535.0));
    EXPECT_EQ(field[1], 1.0f);
    EXPECT_EQ(field[2], 0.0f);
    EXPECT_EQ(field[511], field[0]) << "blue never changes the sample";
}

TEST_F(Tga16Test, IdentificationFieldAndColourMapAreSkippedAndBottomUpIsReadInFileOrder) {
    std::string h = header(2, 2, 0);  // bottom-up descriptor
    h[0] = 5;                         // identification field length
    h[1] = 1;                         // a colour map of 9 entries of 15 bits: 18 bytes
    h[5] = 9;
    // A 15-bit entry fills two whole bytes, so the map's size comes from rounding the bits up: 9 *
    // 2 = 18.
    h[7] = 15;
    const std::string raster = bytes({0, 1, 0, 0, 2, 0, 0, 3, 0, 0, 4, 0});
    // The identification field comes before the colour map, and the pixels follow both. Skipping
    // too few bytes would put letters or 0x55 into the samples in place of the codes 1 to 4.
    const call_result r = load(h + "ident" + std::string(18, '\x55') + raster);
    EXPECT_EQ(r.result, 0);
    EXPECT_EQ(r.err,
              "Warning: TGA file " + path("in.tga") + " declares its rows bottom-up; they are read in file order\n");
    EXPECT_EQ(field, (heightfield{static_cast<float>(1 / 65535.0), static_cast<float>(2 / 65535.0),
                                  static_cast<float>(3 / 65535.0), static_cast<float>(4 / 65535.0)}));
}

TEST_F(Tga16Test, RunLengthPacketsAnd32BitPixels) {
    // A run of three, a raw packet of two, in 32-bit pixels (the alpha
    // byte ignored), then the same in 24 bits.
    std::string h = header(5, 1);
    h[2] = 10;
    h[16] = 32;
    // A packet's top bit marks a run and its low seven bits hold the count less one: 0x82 repeats
    // one pixel 3 times, 0x01 is followed by 2 separate pixels. The alpha bytes 0xff, 0x80 and
    // 0x00 differ so that any use of them would show.
    const std::string packed32 = bytes({0x82, 9, 0x34, 0x12, 0xff, 0x01, 1, 0, 0, 0x80, 2, 0xff, 0xff, 0x00});
    call_result r = load(h + packed32);
    EXPECT_EQ(r.result, 0) << r.err;
    const float code = static_cast<float>(0x1234 / 65535.0);
    EXPECT_EQ(field, (heightfield{code, code, code, 0.0f, 1.0f}));
    h[16] = 24;
    r = load(h + bytes({0x82, 9, 0x34, 0x12, 0x01, 1, 0, 0, 2, 0xff, 0xff}));
    EXPECT_EQ(r.result, 0) << r.err;
    EXPECT_EQ(field, (heightfield{code, code, code, 0.0f, 1.0f}));

    // A run past the end of the image, or cut off by the end of the file,
    // is a truncated file.
    for (const std::string& packets : {bytes({0x85, 9, 0x34, 0x12}), bytes({0x82, 9, 0x34}), bytes({0x04, 1, 2, 3})}) {
        // At 24 bits, 0x85 asks for 6 pixels in an image of 5, 0x82 lacks its pixel's red byte,
        // and 0x04 promises 5 raw pixels but brings one.
        r = load(h + packets);
        EXPECT_EQ(r.result, 1);
        EXPECT_EQ(r.err, "Read error, " + path("in.tga") + " file appears truncated.\n");
    }
}

TEST_F(Tga16Test, OtherImageTypesAreRefused) {
    struct {
        int type, bits;
    } cases[] = {{0, 24}, {1, 8}, {3, 8}, {9, 8}, {11, 8}, {2, 16}, {2, 15}, {10, 8}};
    for (const auto& c : cases) {
        std::string h = header(2, 2);
        h[2] = static_cast<char>(c.type);
        h[16] = static_cast<char>(c.bits);
        // Twelve bytes would fill 2 x 2 pixels even at 24 bits, so the refusal cannot be put down
        // to missing data. Types 2 and 10 appear here with depths that are refused although the
        // types themselves are read.
        const call_result r = load(h + std::string(12, '\1'));
        EXPECT_EQ(r.result, 1) << c.type;
        EXPECT_EQ(r.err, "TGA file " + path("in.tga") + " has image type " + std::to_string(c.type) + " with " +
                             std::to_string(c.bits) + " bits per pixel, which is not supported\n");
    }
}

TEST_F(Tga16Test, WriterBytes) {
    // 1.5, -0.25 and 1e30 are clamped to 65535, 0 and 65535, with a warning
    // (1.5 and -0.25 had wrapped round to 32766 and 49153).
    const std::string file =
        written({1.0f, 0.5f, 1.5f, -0.25f, 0.0f, 1e30f}, 3, 2,
                "Warning: " + path("out.tga") +
                    ": 3 samples lie outside 0..1 and were clamped to the format's levels 0..65535\n");
    EXPECT_EQ(file.substr(0, 18), header(3, 2));
    // Blue is written as 0. The sample 0.5 gives 32767.5, which is cut to 32767 = 0x7fff and
    // stored as 0xff, 0x7f.
    EXPECT_EQ(file.substr(18), bytes({0, 0xff, 0xff, 0, 0xff, 0x7f, 0, 0xff, 0xff, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff}));
    // A width of 0 leaves no pixels, so the file is the bare header, which still records the
    // height 5.
    EXPECT_EQ(written({}, 0, 5), header(0, 5));
}

TEST_F(Tga16Test, RoundTripLosesOneFromAboutHalfTheCodes) {
    std::string raster;
    for (int code = 0; code < 65536; ++code) raster += bytes({0, code % 256, code / 256});
    load(header(256, 256) + raster);
    const std::string back = written(field, xsize, ysize).substr(18);
    int lowered = 0;
    for (int code = 0; code < 65536; ++code) {
        const std::size_t at = 3 * static_cast<std::size_t>(code);
        const int out = static_cast<unsigned char>(back[at + 1]) + 256 * static_cast<unsigned char>(back[at + 2]);
        // The reader keeps code / 65535 as the nearest float. Where that float lies below the true
        // quotient, multiplying back gives slightly less than the code and the cut to an integer
        // drops one.
        EXPECT_TRUE(out == code || out == code - 1) << code;
        lowered += out != code;
    }
    EXPECT_EQ(back.substr(0, 3), bytes({0, 0, 0}));
    EXPECT_EQ(back.substr(3 * 65535), bytes({0, 0xff, 0xff}));
    EXPECT_EQ(back.substr(3, 3), bytes({0, 0, 0})) << "code 1 comes back as 0";
    // The bounds are a third and two thirds of the codes, 21845 and 43690, loose enough not to
    // depend on the exact count.
    EXPECT_GT(lowered, 65536 / 3);
    EXPECT_LT(lowered, 2 * 65536 / 3);
}

TEST_F(Tga16Test, TruncatedFilesReturnOne) {
    const std::string pixels = bytes({0, 1, 0, 0, 2, 0, 0, 3, 0});
    struct {
        std::string contents;
        const char* what;
    } cases[] = {
        {header(2, 2) + pixels, "three whole pixels of four"},
        {header(2, 2) + pixels + bytes({0, 4}), "a pixel cut short"},
        {header(2, 2).substr(0, 17), "a header cut short"},
        {"", "an empty file"},
        {header(65535, 65535), "a header claiming 4 billion pixels and no data"},
    };
    for (const auto& c : cases) {
        const call_result r = load(c.contents);
        EXPECT_EQ(r.result, 1) << c.what;
        EXPECT_EQ(r.err, "Read error, " + path("in.tga") + " file appears truncated.\n") << c.what;
        // The field must not be sized from the header's claim: 65535 x 65535 is 4294836225
        // samples, yet the file ends after 18 bytes. The small capacity shows that nothing large
        // was set aside, even for a moment, since the field is reused from case to case.
        EXPECT_LT(field.capacity(), 16u) << c.what;
    }
}

TEST_F(Tga16Test, EmptyFieldAndUnopenableFiles) {
    // No pixels is a valid image, not a truncated one.
    call_result r = load(header(0, 3));
    EXPECT_EQ(r.result, 0);
    EXPECT_TRUE(field.empty());
    r = capture([&] { return read_tga16(field, xsize, ysize, path("absent.tga").c_str()); });
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "Trouble opening TGA file " + path("absent.tga") + "\n");
    r = capture([&] { return write_tga16({0.5f}, 1, 1, path("missing/out.tga").c_str()); });
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "Trouble opening TGA file " + path("missing/out.tga") + "\n");
    // The header's size fields are 16 bits wide, so 65535 is the largest width; 65536 would be
    // stored as 0. The writer must refuse before it creates the file.
    const heightfield wide(65536, 0.0f);
    r = capture([&] { return write_tga16(wide, 65536, 1, path("wide.tga").c_str()); });
    EXPECT_EQ(r.status, 1);
    EXPECT_FALSE(file_exists(path("wide.tga")));
}

TEST_F(Tga16Test, FilesFromCommonToolsReadRightOrAreRefused) {
    // tests/data/tga/make_fixtures.py: a 5 x 3 image whose red and green
    // bytes hold code (k * 4111 + 7) mod 65536 of pixel k, top row first.
    // ImageMagick 6.9 stores the top row first under a bottom-up header;
    // netpbm and Pillow store the rows bottom-up, as they declare.
    struct {
        const char* file;
        // True where the file stores the bottom row first, so that field row 0 holds the picture's
        // row 2.
        bool rows_reversed;
    } read_right[] = {
        {"magick.tga", false}, {"magick-rle.tga", false}, {"magick-rgba.tga", false},    {"netpbm-rle.tga", true},
        {"pillow.tga", true},  {"pillow-rle.tga", true},  {"pillow-rgba-rle.tga", true},
    };
    for (const auto& c : read_right) {
        const std::string name = data_path(std::string("tga/") + c.file);
        const call_result r = capture([&] { return read_tga16(field, xsize, ysize, name.c_str()); });
        // Stops here on failure, as the loop below indexes 15 samples.
        ASSERT_EQ(r.result, 0) << c.file << r.err;
        EXPECT_EQ(r.err, "Warning: TGA file " + name + " declares its rows bottom-up; they are read in file order\n");
        ASSERT_EQ(field.size(), 15u) << c.file;
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < 5; ++x) {
                // For a reversed file the sample at x = 0, y = 0 is pixel k = 2 * 5 + 0 = 10,
                // whose code is 10 * 4111 + 7 = 41117.
                const int k = (c.rows_reversed ? 2 - y : y) * 5 + x;
                EXPECT_EQ(field[static_cast<std::size_t>(y * 5 + x)],
                          static_cast<float>((k * 4111 + 7) % 65536 / 65535.0))
                    << c.file << " pixel " << x << "," << y;
            }
    }
    struct {
        const char* file;
        int type, bits;
    } refused[] = {{"netpbm-mapped-rle.tga", 9, 8}, {"pillow-grey.tga", 3, 8}, {"pillow-palette.tga", 1, 8}};
    for (const auto& c : refused) {
        const std::string name = data_path(std::string("tga/") + c.file);
        const call_result r = capture([&] { return read_tga16(field, xsize, ysize, name.c_str()); });
        EXPECT_EQ(r.result, 1) << c.file;
        EXPECT_EQ(r.err, "TGA file " + name + " has image type " + std::to_string(c.type) + " with " +
                             std::to_string(c.bits) + " bits per pixel, which is not supported\n");
    }
}

// Sizes and colour maps past 255 need their high bytes: a 511 x 766 image
// is written with 511 = 0x01ff and 766 = 0x02fe little-endian, and a map of
// 300 24-bit entries (900 bytes) is skipped whole. The rgb writer shares
// the header.
TEST_F(Tga16Test, SizesAndColourMapsBeyondOneByte) {
    const std::string file = written(heightfield(511 * 766, 0.0f), 511, 766);
    EXPECT_EQ(file.substr(12, 4), bytes({0xff, 0x01, 0xfe, 0x02}));
    // The exact size also shows that nothing follows the pixels.
    EXPECT_EQ(file.size(), 18u + 3u * 511u * 766u);

    std::string h = header(2, 1);
    h[1] = 1;     // a colour map
    h[5] = 0x2c;  // of 300 entries
    h[6] = 0x01;
    h[7] = 24;  // of 3 bytes each
    // Were the count's high byte ignored, only 0x2c = 44 entries, 132 bytes, would be skipped and
    // the samples would come from the 0x7f filler.
    const call_result r = load(h + std::string(900, '\x7f') + bytes({0, 0x34, 0x12, 0, 0xff, 0xff}));
    EXPECT_EQ(r.result, 0) << r.err;
    EXPECT_EQ(field, (heightfield{static_cast<float>(0x1234 / 65535.0), 1.0f}));
}
