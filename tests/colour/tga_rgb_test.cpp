// 24-bit Targa colour images as three planes.
#include "colour/tga_rgb.h"
#include "fieldio/fieldio.h"
#include "support.h"

namespace {

// Pixels are numbered row by row, and each plane follows its own formula, so swapped channels or
// rows show up. The casts keep the low 8 bits: pixel 100 has red 300 - 256 = 44.
rgb_image gradient(std::uint32_t xsize, std::uint32_t ysize) {
    rgb_image image;
    image.xsize = xsize;
    image.ysize = ysize;
    for (std::uint32_t i = 0; i < xsize * ysize; ++i) {
        image.red.push_back(static_cast<unsigned char>(i * 3));
        image.green.push_back(static_cast<unsigned char>(i * 5 + 1));
        image.blue.push_back(static_cast<unsigned char>(255 - i));
    }
    return image;
}

class TgaRgbTest : public scratch_test {
protected:
    // The image is the caller's, so a test can fill it beforehand and see what a failed read
    // leaves in it.
    call_result read(rgb_image& image, const std::string& name) {
        return capture([&] { return read_tga_rgb(image, path(name).c_str()); });
    }
};

}  // namespace

// Unequal sides would expose a swap of width and height. The file is the 18-byte header and 6
// pixels of 3 bytes.
TEST_F(TgaRgbTest, RoundTripOfANonSquareImage) {
    const rgb_image image = gradient(3, 2);
    capture([&] { return write_tga_rgb(image, path("c.tga").c_str()); });
    const std::string file = read_file(path("c.tga"));
    ASSERT_EQ(file.size(), 18u + 18u);
    // Byte 2 is the image type, bytes 12 to 15 are width and height with the low byte first, byte
    // 16 is the depth, and 32 in byte 17 means rows from the top down.
    EXPECT_EQ(file.substr(0, 18), bytes({0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 3, 0, 2, 0, 24, 32}));
    // Pixel 3 starts the second row, 3 * 3 = 9 bytes after the header. Targa stores blue first, so
    // the bytes are 252, 16, 9.
    EXPECT_EQ(file.substr(18 + 9, 3), bytes({image.blue[3], image.green[3], image.red[3]})) << "pixel (0, 1)";

    rgb_image back;
    const call_result r = read(back, "c.tga");
    EXPECT_EQ(r.result, 0);
    // The count is that of one plane, 3 * 2 = 6, not of the 18 bytes of pixel data.
    EXPECT_EQ(r.err, "TGA image type 2 PixelSize 24 Descriptor 32\nallocating 6 bytes for array\n");
    EXPECT_EQ(r.out, "TGA file " + path("c.tga") + ": [3 x 2]\n");
    EXPECT_EQ(back.xsize, 3u);
    EXPECT_EQ(back.ysize, 2u);
    EXPECT_EQ(back.red, image.red);
    EXPECT_EQ(back.green, image.green);
    EXPECT_EQ(back.blue, image.blue);
}

// 640 does not fit in one byte, so both bytes of the header's size fields matter here. One plane
// is 640 * 480 = 307200 bytes.
TEST_F(TgaRgbTest, ReportsOfALargeImage) {
    capture([&] { return write_tga_rgb(gradient(640, 480), path("big.tga").c_str()); });
    rgb_image back;
    const call_result r = read(back, "big.tga");
    EXPECT_EQ(r.err, "TGA image type 2 PixelSize 24 Descriptor 32\nallocating 307200 bytes for array\n");
    EXPECT_EQ(r.out, "TGA file " + path("big.tga") + ": [640 x 480]\n");
}

// A heightfield Targa holds a 16-bit level with its high byte in red and its low byte in green,
// and blue is 0. The level 0x1234 therefore reads as red 0x12 and green 0x34.
TEST_F(TgaRgbTest, HeightfieldTargaAsColours) {
    capture([&] {
        return write_tga16({0.0f, 1.0f, static_cast<float>(0x1234 / 65535.0)}, 3, 1, path("h.tga").c_str());
    });
    rgb_image image;
    read(image, "h.tga");
    EXPECT_EQ(image.blue, (std::vector<unsigned char>{0, 0, 0}));
    EXPECT_EQ(image.green, (std::vector<unsigned char>{0, 0xff, 0x34}));
    EXPECT_EQ(image.red, (std::vector<unsigned char>{0, 0xff, 0x12}));
}

// The header is complete and data follows it, so the depth of 16 is what gets refused. The reader
// returns 1 after reporting the header, and the run goes on.
TEST_F(TgaRgbTest, DepthsOtherThan24And32AreRefused) {
    write_file(path("odd.tga"),
               bytes({0, 0, 10, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 2, 0, 16, 0}) + bytes({1, 2, 3, 4, 5, 6}));
    rgb_image image = gradient(1, 1);
    const call_result r = read(image, "odd.tga");
    EXPECT_EQ(r.result, 1);
    EXPECT_EQ(r.err, "TGA image type 10 PixelSize 16 Descriptor 0\nTGA file " + path("odd.tga") +
                         " has image type 10 with 16 bits per pixel, which is not supported\n");
    EXPECT_EQ(image.xsize, 1u) << "the record is left as it was";
}

// A width of 0 is valid, and the file has no pixels to read. The target starts with one pixel, so
// the empty planes show that a successful read replaces the old contents.
TEST_F(TgaRgbTest, EmptyImage) {
    rgb_image empty;
    empty.xsize = 0;
    empty.ysize = 4;
    capture([&] { return write_tga_rgb(empty, path("e.tga").c_str()); });
    rgb_image image = gradient(1, 1);
    const call_result r = read(image, "e.tga");
    EXPECT_EQ(r.result, 0);
    EXPECT_EQ(image.xsize, 0u);
    EXPECT_EQ(image.ysize, 4u);
    EXPECT_TRUE(image.red.empty() && image.green.empty() && image.blue.empty());
}

TEST_F(TgaRgbTest, TruncationLeavesTheRecordAsItWas) {
    // 2 x 2 pixels of 24 bits need 12 bytes of data. The first two cases supply 6 and 4, the third
    // cuts the header itself, and the last claims a huge image with no data at all.
    const std::string header = bytes({0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 0, 2, 0, 24, 32});
    struct {
        std::string contents;
        const char* what;
    } cases[] = {
        {header + bytes({1, 2, 3, 4, 5, 6}), "after two whole pixels"},
        {header + bytes({1, 2, 3, 4}), "inside a pixel"},
        {header.substr(0, 10), "inside the header"},
        {bytes({0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 255, 255, 255, 255, 24, 32}), "claiming 65535 x 65535"},
    };
    for (const auto& c : cases) {
        write_file(path("t.tga"), c.contents);
        rgb_image image = gradient(2, 1);
        // The copy is what the record must still equal after the failure. A reader that stored
        // pixels as it went would change the red plane.
        const rgb_image before = image;
        const call_result r = read(image, "t.tga");
        EXPECT_EQ(r.result, 1) << c.what;
        // The message is searched for rather than compared whole, because the report of the header
        // may stand before it.
        EXPECT_NE(r.err.find("Read error, " + path("t.tga") + " file appears truncated.\n"), std::string::npos)
            << c.what;
        // The line with the image size belongs to a successful read, so nothing may be printed
        // here.
        EXPECT_EQ(r.out, "") << c.what;
        EXPECT_EQ(image.red, before.red) << c.what;
        EXPECT_EQ(image.xsize, 2u) << c.what;
    }
}

// These cases check status, where the refused and truncated files above are checked by result, the
// reader's return value.
TEST_F(TgaRgbTest, FailuresThatEndTheRun) {
    rgb_image image;
    call_result r = read(image, "absent.tga");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "Trouble opening TGA file " + path("absent.tga") + "\n");
    r = capture([&] { return write_tga_rgb(gradient(2, 2), path("missing/x.tga").c_str()); });
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "Trouble opening TGA file " + path("missing/x.tga") + "\n");
    // /dev/full can be opened, but writing to it fails for lack of space, so this reaches the
    // write error and not the opening one.
    r = capture([&] { return write_tga_rgb(gradient(64, 64), "/dev/full"); });
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "Could not write output file : No space left on device\n");
    rgb_image wide;
    // The header has 16 bits for the width, so 65535 is the largest, and 65536 would be stored as
    // 0. No file may be left behind.
    wide.xsize = 65536;
    wide.ysize = 0;
    r = capture([&] { return write_tga_rgb(wide, path("wide.tga").c_str()); });
    EXPECT_EQ(r.status, 1);
    EXPECT_FALSE(file_exists(path("wide.tga")));
}

TEST_F(TgaRgbTest, RunLengthFilesFromCommonToolsKeepTheirColours) {
    for (const char* file : {"magick-rle.tga", "pillow-rgba-rle.tga", "magick.tga"}) {
        rgb_image image;
        const std::string name = data_path(std::string("tga/") + file);
        const call_result r = capture([&] { return read_tga_rgb(image, name.c_str()); });
        // A failed read must stop the test here, since the loops below index the planes directly.
        ASSERT_EQ(r.result, 0) << file << r.err;
        ASSERT_EQ(image.blue.size(), 15u);
        // The file whose name begins with pillow is expected with its rows in the opposite order:
        // y = 0 holds k from 10 to 14.
        const bool reversed = std::string(file).rfind("pillow", 0) == 0;
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < 5; ++x) {
                const int k = (reversed ? 2 - y : y) * 5 + x;
                // Pixel k carries a 16-bit code in red and green. The last, k = 14, gives 57561,
                // so red is 224, green 217 and blue 98.
                const int code = (k * 4111 + 7) % 65536;
                const auto at = static_cast<std::size_t>(y * 5 + x);
                EXPECT_EQ(image.red[at], code >> 8) << file;
                EXPECT_EQ(image.green[at], code & 255) << file;
                EXPECT_EQ(image.blue[at], 7 * k % 256) << file;
            }
    }
}
