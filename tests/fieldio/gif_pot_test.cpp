// GIF and POT heightfields, checked against images made and decoded with gd
// directly.
#include <gd.h>

#include <cmath>
#include <filesystem>

#include "fieldio/fieldio.h"
#include "support.h"

namespace {

// Checks the GIF and POT readers and writers against gd, so that neither side is tested merely
// against its own partner. make_gif builds input files from known palette indices, and pixels_of
// fetches the indices from files the writers made. A GIF height is its index / 255; a POT image is
// twice as wide as its field, with the high bytes of the heights in the left half and the low
// bytes in the right. Where gd would hide a detail, such as unused palette entries or the order of
// blocks, the bytes themselves are examined or rearranged. The gd images are owned by image_ptr,
// which destroys them through this deleter.
struct image_deleter {
    void operator()(gdImagePtr image) const { gdImageDestroy(image); }
};
using image_ptr = std::unique_ptr<gdImage, image_deleter>;

// Returns null both when the file can't be opened and when gd can't decode it; otherwise the
// caller owns the image.
image_ptr decode(const std::string& name) {
    file_ptr file = open_file(name.c_str(), "rb");
    return image_ptr(file ? gdImageCreateFromGif(file.get()) : nullptr);
}

// The image stays the caller's. The file is closed on return, so it can be read straight
// afterwards.
void encode(gdImagePtr image, const std::string& name) {
    file_ptr file = open_file(name.c_str(), "wb");
    gdImageGif(image, file.get());
}

// A palette image holding the given indices, row-major, with a palette of
// `colours` entries whose colours come from `colour_of`.
void make_gif(const std::string& name, int width, int height, const std::vector<int>& indices, int colours,
              int (*colour_of)(int)) {
    image_ptr image(gdImageCreate(width, height));
    // A new palette image hands out its entries in order from 0, so entry i gets the i-th colour.
    // The indices passed in must therefore be below colours.
    for (int i = 0; i < colours; ++i) gdImageColorAllocate(image.get(), colour_of(i), 255 - colour_of(i), i);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            gdImageSetPixel(image.get(), x, y, indices[static_cast<std::size_t>(y * width + x)]);
    encode(image.get(), name);
}

int identity(int i) { return i; }
// Since 37 is odd, this is a permutation of 0..255: 0 gives 11, 7 gives 270 % 256 = 14. No two
// entries share a red value.
int scrambled(int i) { return (i * 37 + 11) % 256; }

std::vector<int> pixels_of(const std::string& name) {
    const image_ptr image = decode(name);
    std::vector<int> out;
    // An undecodable file gives an empty vector, so a comparison fails instead of a null image
    // being used.
    if (!image) return out;
    for (int y = 0; y < gdImageSY(image.get()); ++y)
        for (int x = 0; x < gdImageSX(image.get()); ++x) out.push_back(gdImageGetPixel(image.get(), x, y));
    return out;
}

class GifTest : public scratch_test {
protected:
    // Filled by the readers through references; a test that needs two fields at once brings a
    // second one of its own.
    heightfield field;
    std::uint32_t xsize = 0, ysize = 0;
};

}  // namespace

// Truncated toward zero, and clamped: 1.2 and -0.1 had wrapped round to 50
// and 231, heights far from their own.
TEST_F(GifTest, SampleToIndexTruncatesAndClamps) {
    // 0.999 * 255 = 254.7 gives 254 and 0.5 * 255 = 127.5 gives 127. NaN becomes 0 but is not
    // counted in the warning, whose 3 samples are 1.2, -0.1 and 1e30.
    const heightfield samples = {1.0f, 0.999f, 0.5f, 0.0f, 1.2f, -0.1f, 1e30f, NAN};
    const call_result r = capture([&] { return write_gif_field(samples, 4, 2, path("w.gif").c_str()); });
    EXPECT_EQ(pixels_of(path("w.gif")), (std::vector<int>{255, 254, 127, 0, 255, 0, 255, 0}));
    EXPECT_EQ(r.err, "Warning: " + path("w.gif") +
                         ": 3 samples lie outside 0..1 and were clamped to the format's levels 0..255\n");
}

TEST_F(GifTest, EveryIndexReadsAsItsFractionAndWritesBackUnchanged) {
    std::vector<int> indices(256);
    for (int i = 0; i < 256; ++i) indices[static_cast<std::size_t>(i)] = i;
    // 32 x 8 pixels hold the 256 indices once each; the scrambled palette makes sure that the
    // colours can't supply the right answer.
    make_gif(path("all.gif"), 32, 8, indices, 256, scrambled);
    const call_result r = capture([&] { return read_by_content(field, xsize, ysize, path("all.gif").c_str()); });
    ASSERT_EQ(r.result, 0) << r.err;
    EXPECT_EQ(xsize, 32u);
    EXPECT_EQ(ysize, 8u);
    // The expected value is divided in double and rounded to float once, which is what an exact
    // comparison needs.
    for (int i = 0; i < 256; ++i) EXPECT_EQ(field[static_cast<std::size_t>(i)], static_cast<float>(i / 255.0)) << i;
    EXPECT_EQ(field[255], 1.0f);
    EXPECT_EQ(field[51], 0.2f);
    capture([&] { return write_gif_field(field, xsize, ysize, path("back.gif").c_str()); });
    // The writer truncates, so a float for i / 255 that came out slightly below i when multiplied
    // back would land on i - 1. All 256 indices must survive that rounding.
    EXPECT_EQ(pixels_of(path("back.gif")), indices);
}

TEST_F(GifTest, PaletteColoursPlayNoPart) {
    // The two files share these indices and differ in their palettes, so equal fields show that
    // the colours are ignored.
    const std::vector<int> indices = {0, 3, 15, 7, 9, 1};
    make_gif(path("grey16.gif"), 3, 2, indices, 16, identity);
    make_gif(path("false16.gif"), 3, 2, indices, 16, scrambled);
    heightfield other;
    capture([&] { return read_by_content(field, xsize, ysize, path("grey16.gif").c_str()); });
    capture([&] { return read_by_content(other, xsize, ysize, path("false16.gif").c_str()); });
    EXPECT_EQ(field, other);
    EXPECT_EQ(field[2], static_cast<float>(15 / 255.0));

    // ImageMagick's GIF keeps only the greys it uses, so its indices are not
    // the grey levels: the field holds the indices.
    capture([&] { return read_by_content(field, xsize, ysize, data_path("magick-grey.gif").c_str()); });
    // The expected indices come from gd's own decoding of the same file, not from numbers written
    // down here.
    const std::vector<int> magick = pixels_of(data_path("magick-grey.gif"));
    ASSERT_EQ(field.size(), 15u);
    for (std::size_t i = 0; i < 15; ++i) EXPECT_EQ(field[i], static_cast<float>(magick[i] / 255.0));
}

TEST_F(GifTest, APaletteThatIsNotAGrayRampIsWarnedOf) {
    const auto warning = [](const std::string& name) {
        return "Warning: GIF file " + name +
               " has a palette that is not a gray ramp; heights are its palette indices\n";
    };
    // The library's own files, and greys within 3 of their index, pass.
    capture([&] { return write_gif_field({0.0f, 0.5f, 1.0f, 0.25f}, 2, 2, path("own.gif").c_str()); });
    call_result r = capture([&] { return read_gif_field(field, xsize, ysize, path("own.gif").c_str()); });
    EXPECT_EQ(r.err, "");
    image_ptr near(gdImageCreate(2, 1));
    // Red is 3 above the index and green 3 below, the edge of what passes: index 10 has the colour
    // (13, 7, 10).
    for (int i = 0; i < 256; ++i) gdImageColorAllocate(near.get(), std::min(i + 3, 255), std::max(i - 3, 0), i);
    gdImageSetPixel(near.get(), 0, 0, 10);
    gdImageSetPixel(near.get(), 1, 0, 200);
    encode(near.get(), path("near.gif"));
    r = capture([&] { return read_gif_field(field, xsize, ysize, path("near.gif").c_str()); });
    EXPECT_EQ(r.err, "");
    // Only the entries the image uses count.
    image_ptr unused(gdImageCreate(4, 1));
    // Entries 0 to 3 are exact greys and the rest far from grey, such as (155, 0, 100) at 100. The
    // image uses indices 0 to 3, so the others must not cause a warning.
    for (int i = 0; i < 256; ++i) gdImageColorAllocate(unused.get(), i < 4 ? i : 255 - i, i < 4 ? i : 0, i);
    for (int x = 0; x < 4; ++x) gdImageSetPixel(unused.get(), x, 0, x);
    encode(unused.get(), path("unused.gif"));
    r = capture([&] { return read_gif_field(field, xsize, ysize, path("unused.gif").c_str()); });
    EXPECT_EQ(r.err, "");
    // A false-colour palette and ImageMagick's greys-used-only palette warn;
    // the values stay the indices.
    make_gif(path("false16.gif"), 3, 2, {0, 3, 15, 7, 9, 1}, 16, scrambled);
    for (const std::string& name : {path("false16.gif"), data_path("magick-grey.gif")}) {
        r = capture([&] { return read_gif_field(field, xsize, ysize, name.c_str()); });
        EXPECT_EQ(r.result, 0);
        EXPECT_EQ(r.err, warning(name));
    }
}

TEST_F(GifTest, WrittenFilesCarryTheGrayRamp) {
    // gd's decoder drops unused palette entries, so the file's bytes are
    // read: the global colour table follows the 13-byte header.
    capture([&] { return write_gif_field({0.5f}, 1, 1, path("p.gif").c_str()); });
    const std::string gif = read_file(path("p.gif"));
    // The header is 13 bytes and the table 256 * 3 = 768. The check must stop the test here,
    // because the code below indexes into the string.
    ASSERT_GT(gif.size(), 13u + 768u);
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(gif[i]); };
    ASSERT_EQ(byte(10) & 0x80, 0x80) << "global colour table present";
    // The low three bits hold n for a table of 2^(n + 1) entries, so 7 means 256.
    ASSERT_EQ(byte(10) & 0x07, 7) << "of 256 entries";
    for (int i = 0; i < 256; ++i) {
        const std::size_t entry = 13 + 3 * static_cast<std::size_t>(i);
        // The ramp is slightly off grey: entry 100 is (98, 100, 97). That is within the 3 levels
        // the reader lets pass, so the library's own files draw no palette warning.
        EXPECT_EQ(byte(entry), std::max(i - 2, 0)) << i;
        EXPECT_EQ(byte(entry + 1), i) << i;
        EXPECT_EQ(byte(entry + 2), std::max(i - 3, 0)) << i;
    }
    // No graphic control extension (which would carry a transparent colour)
    // before the image, and the image is not interlaced.
    std::size_t at = 13 + 768;
    // 0x2c opens an image descriptor, where an extension would open with 0x21.
    ASSERT_EQ(byte(at), 0x2c) << "image descriptor right after the palette";
    // The descriptor's last byte holds its flags, and 0x40 is the interlace bit.
    EXPECT_EQ(byte(at + 9) & 0x40, 0);
}

TEST_F(GifTest, FoundByContentWhateverTheName) {
    capture([&] { return write_gif_field({0.0f, 1.0f}, 2, 1, path("field.pgm").c_str()); });
    call_result r = capture([&] { return load_by_extension(field, xsize, ysize, path("field.pgm").c_str()); });
    EXPECT_EQ(r.result, 0);
    EXPECT_EQ(field, (heightfield{0.0f, 1.0f}));
    // A ".gif" name holding a PGM is read as PGM.
    write_file(path("pgm.gif"), "P2 1 1 255 51\n");
    r = capture([&] { return load_by_extension(field, xsize, ysize, path("pgm.gif").c_str()); });
    EXPECT_EQ(r.out, "1 elements read.\n");
    // 51 / 255 = 0.2: the sample was scaled as a PGM's, despite the .gif name.
    EXPECT_EQ(field, heightfield{0.2f});
}

TEST_F(GifTest, ReaderFailures) {
    // The signature is whole, so the file goes to the GIF reader, but the screen descriptor breaks
    // off after one byte.
    write_file(path("bad.gif"), "GIF89a\x05");
    call_result r = capture([&] { return read_by_content(field, xsize, ysize, path("bad.gif").c_str()); });
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("Could not decode " + path("bad.gif") + " as a GIF image.\n"), std::string::npos) << r.err;
    r = capture([&] { return read_gif_field(field, xsize, ysize, path("absent.gif").c_str()); });
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "Could not open " + path("absent.gif") + ".\n");
}

TEST_F(GifTest, WriterRefusesWhatGifCannotHold) {
    struct {
        // GIF keeps its sizes in 16 bits, so 65535 is the largest; the third case has no pixels at
        // all.
        std::uint32_t xsize, ysize;
    } cases[] = {{65536, 1}, {1, 65536}, {0, 3}};
    for (const auto& c : cases) {
        // The vector has as many samples as the sizes call for, so the sizes are the one thing to
        // refuse.
        const heightfield samples(static_cast<std::size_t>(c.xsize) * c.ysize, 0.5f);
        const call_result r =
            capture([&] { return write_gif_field(samples, c.xsize, c.ysize, path("big.gif").c_str()); });
        EXPECT_EQ(r.status, 1) << c.xsize << "x" << c.ysize;
        EXPECT_NE(r.err.find("Cannot write " + path("big.gif")), std::string::npos) << r.err;
        // The sizes must be checked before the file is opened, or a refused write would leave an
        // empty file behind.
        EXPECT_FALSE(file_exists(path("big.gif")));
    }
}

TEST_F(GifTest, PotHeightsFromHighAndLowHalves) {
    // Rows of (H, H, L, L): heights (255,255) (128,0); (0,1) (0,0); (1,200) (2,100).
    make_gif(path("f.pot"), 4, 3, {255, 128, 255, 0, 0, 0, 1, 0, 1, 2, 200, 100}, 256, identity);
    const call_result r =
        capture([&] { return load_heightfield(field, xsize, ysize, path("f.pot").c_str(), TYPE_POT); });
    EXPECT_EQ(r.result, 0);
    // Six heights of 4 bytes each: the array is for the field, half as wide as the image.
    EXPECT_EQ(r.err, "allocating 24 bytes for array\n");
    EXPECT_EQ(xsize, 2u);
    EXPECT_EQ(ysize, 3u);
    // A height is (256 * high + low) / 65536: the pair (1, 200) gives 456 / 65536. The divisor is
    // 65536 and not 65535, so the largest height stays just below 1.
    const heightfield expected = {65535 / 65536.0f, 0.5f, 1 / 65536.0f, 0.0f, 456 / 65536.0f, 612 / 65536.0f};
    EXPECT_EQ(field, expected);
}

TEST_F(GifTest, PotWithOddWidthOrNoImage) {
    // Five columns can't be split into two equal halves.
    make_gif(path("odd.pot"), 5, 3, std::vector<int>(15, 0), 256, identity);
    call_result r = capture([&] { return read_pot(field, xsize, ysize, path("odd.pot").c_str()); });
    EXPECT_EQ(r.status, 1);
    // This message goes to the standard output, unlike the other POT failures below.
    EXPECT_EQ(r.out, "Error: file cannot be POT, horizontal dimension is odd.\n");
    write_file(path("pgm.pot"), "P2 1 1 255 51\n");
    r = capture([&] { return read_pot(field, xsize, ysize, path("pgm.pot").c_str()); });
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("Trouble reading POT file " + path("pgm.pot") + "\n"), std::string::npos);
    r = capture([&] { return read_pot(field, xsize, ysize, path("absent.pot").c_str()); });
    EXPECT_EQ(r.err, "Trouble opening POT file " + path("absent.pot") + "\n");
}

TEST_F(GifTest, PotWriterTruncatesInDoublePrecision) {
    // The writer multiplies by 65535 and truncates. As a float, 1 / 65535 lies slightly below the
    // true quotient, so in double the product is just under 1 and gives 0, where float arithmetic
    // would round it up to 1. In the same way the last sample gives 32767, that is 127 and 255.
    const heightfield samples = {1.0f, 0.5f, 0.0f, -0.001f, 1.5f, 1.0f / 65535, 32768.0f / 65535};
    const call_result r = capture([&] { return write_pot(samples, 7, 1, path("w.pot").c_str()); });
    const std::vector<int> pixels = pixels_of(path("w.pot"));
    ASSERT_EQ(pixels.size(), 14u);
    // -0.001 and 1.5 are clamped to 0 and 65535 (they wrapped to 65471 and 32766).
    const int high[] = {255, 127, 0, 0, 255, 0, 127};
    const int low[] = {255, 255, 0, 0, 255, 0, 255};
    EXPECT_EQ(r.err, "Warning: " + path("w.pot") +
                         ": 2 samples lie outside 0..1 and were clamped to the format's levels 0..65535\n");
    for (int x = 0; x < 7; ++x) {
        EXPECT_EQ(pixels[static_cast<std::size_t>(x)], high[x]) << x;
        // Seven heights make a row of 14 pixels, so the low byte of height x stands at 7 + x.
        EXPECT_EQ(pixels[static_cast<std::size_t>(7 + x)], low[x]) << x;
    }
}

TEST_F(GifTest, PotRoundTripLowersNonzeroHeightsByOne) {
    std::vector<int> indices;
    const int heights[] = {0, 1, 255, 256, 32768, 65535};
    // The high bytes of the six heights come first, then the low bytes, as the two halves of a
    // single row.
    for (int h : heights) indices.push_back(h / 256);
    for (int h : heights) indices.push_back(h % 256);
    make_gif(path("in.pot"), 12, 1, indices, 256, identity);
    capture([&] { return read_pot(field, xsize, ysize, path("in.pot").c_str()); });
    capture([&] { return write_pot(field, xsize, ysize, path("out.pot").c_str()); });
    const std::vector<int> out = pixels_of(path("out.pot"));
    for (int k = 0; k < 6; ++k) {
        // Reading divides by 65536 and writing multiplies by 65535, so h comes back as h - h /
        // 65536, which truncates to h - 1 for any h from 1 to 65535: 256 gives 255.996 and so 255.
        // Zero stays zero.
        const int expected = heights[k] == 0 ? 0 : heights[k] - 1;
        EXPECT_EQ(out[static_cast<std::size_t>(k)] * 256 + out[static_cast<std::size_t>(6 + k)], expected)
            << heights[k];
    }
    // Under a ".gif" name the same file is an 8-bit field twice as wide.
    capture([&] { return write_pot({0.5f}, 1, 1, path("pot.gif").c_str()); });
    capture([&] { return load_by_extension(field, xsize, ysize, path("pot.gif").c_str()); });
    EXPECT_EQ(xsize, 2u);
    // 0.5 is written as 32767, the bytes 127 and 255, and the GIF reader takes these for two
    // separate heights.
    EXPECT_EQ(field, (heightfield{static_cast<float>(127 / 255.0), 1.0f}));
}

TEST_F(GifTest, PotWriterRefusesWhatItCannotHold) {
    // The image is twice as wide as the field: 32768 columns would need 65536 pixels, one more
    // than GIF allows, while 32767 need 65534.
    const heightfield samples(32768, 0.5f);
    const call_result r = capture([&] { return write_pot(samples, 32768, 1, path("big.pot").c_str()); });
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("at most 32767 x 65535"), std::string::npos) << r.err;
    EXPECT_FALSE(file_exists(path("big.pot")));
}

// A GIF cut inside its image data reads as far as it goes, the rest 0, as
// a short PGM does, but says so; the whole file says nothing.
TEST(GifCutShort, ReadsWithAWarning) {
    // mkdtemp writes the chosen name over the X's, so this must be a writable array and not a
    // pointer to a literal.
    char pattern[] = "/tmp/zebgif.XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const std::string dir = pattern;
    std::vector<float> samples(64 * 64);
    // The multiplier scatters the levels, and the last sample is 219 / 255. It must not be 0,
    // since a zero at the end is how the cut file is told from the whole one.
    for (std::size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<float>((i * 37 % 256) / 255.0);
    ASSERT_EQ(capture([&] { return write_gif_field(samples, 64, 64, (dir + "/whole.gif").c_str()); }).status, 0);
    const std::string whole = read_file(dir + "/whole.gif");
    // Half the length has to fall beyond the 781 bytes of header and palette, so that the size is
    // known and some pixels are present.
    write_file(dir + "/cut.gif", whole.substr(0, whole.size() / 2));
    for (const char* name : {"whole.gif", "cut.gif"}) {
        heightfield field;
        std::uint32_t xsize = 0, ysize = 0;
        const std::string file = dir + "/" + name;
        const call_result r = capture([&] { return read_gif_field(field, xsize, ysize, file.c_str()); });
        EXPECT_EQ(r.status, 0) << name;
        EXPECT_EQ(xsize, 64u);
        const bool cut = std::string(name) == "cut.gif";
        EXPECT_EQ(
            r.err,
            cut ? "Warning: GIF file " + file + " ends before its image is complete; the missing rows are 0\n" : "");
        // The last sample is lost with the cut and reads as 0, while the first lies before the cut
        // and keeps its value.
        EXPECT_EQ(field.back(), cut ? 0.0f : samples.back()) << name;
        EXPECT_EQ(field.front(), samples.front()) << name;
    }
    std::filesystem::remove_all(dir);
}

// The scan before gd decodes walks a GIF by its rules: extension blocks
// (a comment) before the image, a local colour table in place of the
// global one (their sizes from the flags), then the image data. Made here
// from the library's own GIF rearranged: the whole file reads without the
// truncation warning, and cut inside the image data it draws it.
TEST_F(GifTest, ExtensionsAndLocalTablesAreWalkedByTheirSizes) {
    heightfield samples(64 * 64);
    for (std::size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<float>((i * 37 % 256) / 255.0);
    capture([&] { return write_gif_field(samples, 64, 64, path("plain.gif").c_str()); });
    const std::string plain = read_file(path("plain.gif"));
    ASSERT_EQ(plain.substr(0, 3), "GIF");
    const auto flags = static_cast<unsigned char>(plain[10]);
    ASSERT_NE(flags & 0x80, 0) << "the writer gives a global table";
    // The size bits n stand for 2^(n + 1) entries of 3 bytes: n = 7 gives 3 << 8 = 768, which puts
    // the image descriptor at byte 781.
    const std::size_t table = 3u << ((flags & 7) + 1);
    const std::size_t image = 13 + table;
    ASSERT_EQ(plain[image], ',') << "the image descriptor follows the table";
    // Global table off, the same table local to the image, a comment first.
    std::string moved = plain.substr(0, 13);
    // The mask clears the global table's flag, its sort bit and its size, and keeps the colour
    // resolution bits.
    moved[10] = static_cast<char>(flags & 0x70);
    // A comment extension: introducer, label, a block of length 5, and the zero that ends the
    // blocks. The explicit length of 9 keeps that zero in the string.
    moved += std::string("\x21\xfe\x05hello\x00", 9);
    std::string descriptor = plain.substr(image, 10);
    // The flag for a local table with the same size bits. Leaving the size at 0 would announce 2
    // entries, and the rest of the table would be taken for image data.
    descriptor[9] = static_cast<char>(0x80 | (flags & 7));
    // A local table stands between its descriptor and the image data, so the rest of the file is
    // taken from after the old 10-byte descriptor.
    moved += descriptor + plain.substr(13, table) + plain.substr(image + 10);
    write_file(path("local.gif"), moved);
    call_result r = capture([&] { return read_gif_field(field, xsize, ysize, path("local.gif").c_str()); });
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "") << "a whole file draws no warning";
    // Indices and palette are unchanged, so the samples must come back exactly.
    EXPECT_EQ(field, samples);
    // The image data starts after 13 + 9 + 10 bytes and the table, 800 for a table of 768, and the
    // cut keeps half of what follows. A scan that took a wrong size for the comment or the table
    // would lose its place before reaching the cut.
    write_file(path("cut.gif"), moved.substr(0, 13 + 9 + 10 + table + (moved.size() - 32 - table) / 2));
    r = capture([&] { return read_gif_field(field, xsize, ysize, path("cut.gif").c_str()); });
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err,
              "Warning: GIF file " + path("cut.gif") + " ends before its image is complete; the missing rows are 0\n");
}
