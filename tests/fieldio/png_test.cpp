// PNG heightfields: files from real producers (tests/data/png, made by
// make_fixtures.py there) with their known patterns, the 16-bit round trip
// of the writer, and damaged or lying files.
#include <spng.h>
#include <zlib.h>

#include <sched.h>

#include <chrono>
#include <cmath>
#include <functional>
#include <random>

#include "fieldio/fieldio.h"
#include "support.h"

namespace {

std::string png_path(const std::string& name) { return data_path("png/" + name); }

// Pixel k = x + width * y of the fixtures' patterns.
double grey_pattern(int k, int depth, int multiplier) {
    const int max = (1 << depth) - 1;
    return ((k * multiplier) % (max + 1)) / static_cast<double>(max);
}

double luma(double r, double g, double b) { return 0.2126 * r + 0.7152 * g + 0.0722 * b; }

double palette_luma(int index, int multiplier) {
    const auto channel = [&](int c) { return ((3 * index + c) * multiplier % 256) / 255.0; };
    return luma(channel(0), channel(1), channel(2));
}

struct png_case {
    const char* file;
    std::uint32_t width, height;
    const char* report;  // what follows "[w x h] " in the reader's line
    std::function<double(int)> expected;
};

const png_case png_cases[] = {
    {"grey1-pillow.png", 4, 3, "1-bit grey", [](int k) { return grey_pattern(k, 1, 1); }},
    {"grey2-pnmtopng.png", 4, 3, "2-bit grey", [](int k) { return grey_pattern(k, 2, 1); }},
    {"grey4-pnmtopng.png", 4, 3, "4-bit grey", [](int k) { return grey_pattern(k, 4, 5); }},
    {"grey8-magick.png", 4, 3, "8-bit grey", [](int k) { return grey_pattern(k, 8, 37); }},
    {"grey16-pnmtopng.png", 4, 3, "16-bit grey", [](int k) { return grey_pattern(k, 16, 5957); }},
    {"grey16-pillow.png", 4, 3, "16-bit grey", [](int k) { return grey_pattern(k, 16, 5957); }},
    {"grey1-interlaced-pnmtopng.png", 9, 7, "1-bit grey", [](int k) { return grey_pattern(k, 1, 1); }},
    {"grey8-interlaced-pnmtopng.png", 9, 7, "8-bit grey", [](int k) { return grey_pattern(k, 8, 37); }},
    {"grey16-interlaced-magick.png", 9, 7, "16-bit grey", [](int k) { return grey_pattern(k, 16, 5957); }},
    {"greyalpha8-pillow.png", 4, 3, "8-bit grey+alpha", [](int k) { return grey_pattern(k, 8, 37); }},
    // Palette images read the luma of their entries: entry i of the
    // fixtures' palettes is (3i * m, (3i + 1) * m, (3i + 2) * m) mod 256.
    {"palette8-pillow.png", 4, 3, "8-bit palette", [](int k) { return palette_luma((k * 37) % 256, 53); }},
    {"palette4-pillow.png", 4, 3, "4-bit palette", [](int k) { return palette_luma((k * 5) % 16, 91); }},
    // ImageMagick's PNG8 of a white-to-black gradient sorts its palette
    // bright first (index 0 white): by index it would read inverted.
    {"grey-png8-magick.png", 4, 3, "8-bit palette",
     [](int k) {
         const double grey[3] = {1.0, 127 / 255.0, 0.0};
         return luma(grey[k / 4], grey[k / 4], grey[k / 4]);
     }},
    {"rgb8-pillow.png", 4, 3, "8-bit RGB",
     [](int k) { return luma(k * 20 / 255.0, (255 - k * 20) / 255.0, k * 7 / 255.0); }},
    {"rgb16-pnmtopng.png", 4, 3, "16-bit RGB",
     [](int k) { return luma((k * 5000 + 1) / 65535.0, (65535 - k * 5000) / 65535.0, k * 3001 / 65535.0); }},
    {"rgba8-magick.png", 4, 3, "8-bit RGBA",
     [](int k) { return luma(k * 20 / 255.0, (255 - k * 20) / 255.0, k * 7 / 255.0); }},
    // POV-Ray's 16-bit greyscale render of a gradient, as Pillow decodes it.
    {"grad16-povray.png", 8, 4, "16-bit grey",
     [](int k) {
         const int column[] = {4096, 12288, 20480, 28672, 36863, 45055, 53247, 61439};
         return column[k % 8] / 65535.0;
     }},
};

class PngTest : public scratch_test {
protected:
    heightfield field;
    std::uint32_t xsize = 0, ysize = 0;

    call_result read(const std::string& name) {
        return capture([&] { return read_png(field, xsize, ysize, name.c_str()); });
    }
};

// A PNG chunk with its length and CRC.
std::string chunk(const std::string& type, const std::string& data) {
    auto be32 = [](std::uint32_t v) {
        return bytes({static_cast<int>(v >> 24), static_cast<int>((v >> 16) & 0xff), static_cast<int>((v >> 8) & 0xff),
                      static_cast<int>(v & 0xff)});
    };
    const std::string body = type + data;
    const auto crc = static_cast<std::uint32_t>(
        crc32(0, reinterpret_cast<const Bytef*>(body.data()), static_cast<uInt>(body.size())));
    return be32(static_cast<std::uint32_t>(data.size())) + body + be32(crc);
}

std::string ihdr(std::uint32_t width, std::uint32_t height, int depth = 8, int colour = 0) {
    auto be32 = [](std::uint32_t v) {
        return bytes({static_cast<int>(v >> 24), static_cast<int>((v >> 16) & 0xff), static_cast<int>((v >> 8) & 0xff),
                      static_cast<int>(v & 0xff)});
    };
    return chunk("IHDR", be32(width) + be32(height) + bytes({depth, colour, 0, 0, 0}));
}

const std::string signature = "\x89PNG\r\n\x1a\n";

// A file's zlib stream: the data of its IDAT chunks, one after another.
std::string image_stream(const std::string& png) {
    std::string stream;
    for (std::size_t at = 8; at + 12 <= png.size();) {
        const std::size_t length = std::size_t(std::uint8_t(png[at])) << 24 |
                                   std::size_t(std::uint8_t(png[at + 1])) << 16 |
                                   std::size_t(std::uint8_t(png[at + 2])) << 8 | std::size_t(std::uint8_t(png[at + 3]));
        if (png.compare(at + 4, 4, "IDAT") == 0) stream += png.substr(at + 8, length);
        at += 12 + length;
    }
    return stream;
}

std::string deflate(const std::string& raw, int level = Z_DEFAULT_COMPRESSION) {
    uLongf size = compressBound(static_cast<uLong>(raw.size()));
    std::string out(size, '\0');
    compress2(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(raw.data()),
              static_cast<uLong>(raw.size()), level);
    out.resize(size);
    return out;
}

}  // namespace

TEST_F(PngTest, EveryColourTypeAndDepthReadsItsPattern) {
    for (const png_case& c : png_cases) {
        const call_result r = read(png_path(c.file));
        ASSERT_EQ(r.status, 0) << c.file << r.err;
        EXPECT_EQ(r.result, 0) << c.file;
        EXPECT_EQ(r.out, "PNG file " + png_path(c.file) + ": [" + std::to_string(c.width) + " x " +
                             std::to_string(c.height) + "] " + c.report + "\n");
        ASSERT_EQ(xsize, c.width) << c.file;
        ASSERT_EQ(ysize, c.height) << c.file;
        ASSERT_EQ(field.size(), std::size_t{c.width} * c.height) << c.file;
        for (std::size_t k = 0; k < field.size(); ++k)
            EXPECT_FLOAT_EQ(field[k], static_cast<float>(c.expected(static_cast<int>(k)))) << c.file << " pixel " << k;
    }
}

TEST_F(PngTest, WhiteIsExactlyOneAndSixteenBitsReadAsTheNearestFloat) {
    ASSERT_EQ(read(png_path("grey16-pnmtopng.png")).status, 0);
    // Pixel 11 holds 65527: the float nearest to 65527 / 65535.
    EXPECT_EQ(field[11], static_cast<float>(65527.0 / 65535.0));
    ASSERT_EQ(read(png_path("grey1-pillow.png")).status, 0);
    EXPECT_EQ(field[1], 1.0f);
}

TEST_F(PngTest, EverySixteenBitValueSurvivesTheRoundTrip) {
    heightfield values(65536);
    for (std::size_t v = 0; v < values.size(); ++v) values[v] = static_cast<float>(v / 65535.0);
    call_result r = capture([&] { return write_png(values, 256, 256, path("all.png").c_str()); });
    ASSERT_EQ(r.status, 0) << r.err;
    ASSERT_EQ(read(path("all.png")).status, 0);
    EXPECT_EQ(xsize, 256u);
    EXPECT_EQ(field, values);

    // A field of a megabyte and more, whose storage is mapped while it is
    // read, comes back the same too.
    heightfield large(1024 * 1024);
    for (std::size_t k = 0; k < large.size(); ++k) large[k] = values[(k * 7919) % values.size()];
    r = capture([&] { return write_png(large, 1024, 1024, path("large.png").c_str()); });
    ASSERT_EQ(r.status, 0) << r.err;
    ASSERT_EQ(read(path("large.png")).status, 0);
    EXPECT_TRUE(field == large);

    // Written again, the file is the same byte for byte.
    ASSERT_EQ(read(path("all.png")).status, 0);
    r = capture([&] { return write_png(field, 256, 256, path("again.png").c_str()); });
    ASSERT_EQ(r.status, 0);
    EXPECT_EQ(read_file(path("again.png")), read_file(path("all.png")));

    // Unfiltered, the values are the same and every row's filter byte is
    // 0 (None), where the default filters this ramp's rows.
    r = capture([&] { return write_png(values, 256, 256, path("plain.png").c_str(), png_filtering::none); });
    ASSERT_EQ(r.status, 0) << r.err;
    ASSERT_EQ(read(path("plain.png")).status, 0);
    EXPECT_EQ(field, values);
    const auto row_filters = [](const std::string& file) {
        const std::string stream = image_stream(file);
        std::string rows(256 * (1 + 2 * 256), '\0');
        uLongf size = rows.size();
        EXPECT_EQ(uncompress(reinterpret_cast<Bytef*>(rows.data()), &size,
                             reinterpret_cast<const Bytef*>(stream.data()), stream.size()),
                  Z_OK);
        std::string filters;
        for (std::size_t y = 0; y < 256; ++y) filters += rows[y * (1 + 2 * 256)];
        return filters;
    };
    EXPECT_EQ(row_filters(read_file(path("plain.png"))), std::string(256, '\0'));
    EXPECT_NE(row_filters(read_file(path("all.png"))), std::string(256, '\0'));
}

// Plain grey images of 8 and 16 bits (random samples, rows of 1 to 17
// pixels), encoded by libspng with every row filter alone and with its own
// choice among them, read back as exactly the samples encoded; so are the
// same images with their image data cut into chunks of a byte, with the
// zlib stream's last four bytes in a chunk of their own, and with a text
// chunk before the image data. A row filter undone wrongly, on the way
// that reads such images first or on libspng's, shows as a wrong sample.
TEST_F(PngTest, PlainGreyImagesReadEveryFilterExactly) {
    const auto encode = [](const std::string& samples, std::uint32_t width, std::uint32_t height, int depth,
                           int filters) {
        spng_ctx* context = spng_ctx_new(SPNG_CTX_ENCODER);
        spng_ihdr header{};
        header.width = width;
        header.height = height;
        header.bit_depth = static_cast<std::uint8_t>(depth);
        header.color_type = SPNG_COLOR_TYPE_GRAYSCALE;
        std::size_t length = 0;
        int error = 0;
        std::string png;
        if (spng_set_option(context, SPNG_ENCODE_TO_BUFFER, 1) == 0 && spng_set_ihdr(context, &header) == 0 &&
            spng_set_option(context, SPNG_FILTER_CHOICE, filters) == 0 &&
            spng_encode_image(context, samples.data(), samples.size(), SPNG_FMT_PNG, SPNG_ENCODE_FINALIZE) == 0) {
            void* buffer = spng_get_png_buffer(context, &length, &error);
            if (buffer != nullptr) png.assign(static_cast<const char*>(buffer), length);
            std::free(buffer);
        }
        spng_ctx_free(context);
        return png;
    };
    std::mt19937 random(7);
    for (const int depth : {8, 16})
        for (const std::uint32_t width : {1u, 2u, 3u, 17u})
            for (const int filters :
                 {int(SPNG_FILTER_CHOICE_NONE), int(SPNG_FILTER_CHOICE_SUB), int(SPNG_FILTER_CHOICE_UP),
                  int(SPNG_FILTER_CHOICE_AVG), int(SPNG_FILTER_CHOICE_PAETH), int(SPNG_FILTER_CHOICE_ALL)}) {
                const std::uint32_t height = 5;
                const std::size_t count = std::size_t{width} * height, bytes_per_sample = depth / 8;
                std::string samples(count * bytes_per_sample, '\0');
                for (char& b : samples) b = static_cast<char>(random() % 256);
                heightfield expected(count);
                for (std::size_t k = 0; k < count; ++k) {
                    const double max = depth == 8 ? 255.0 : 65535.0;
                    // libspng takes 16-bit samples in the host's order (little-endian here).
                    const unsigned value =
                        depth == 8 ? std::uint8_t(samples[k])
                                   : unsigned(std::uint8_t(samples[2 * k + 1])) << 8 | std::uint8_t(samples[2 * k]);
                    expected[k] = static_cast<float>(value / max);
                }
                const std::string png = encode(samples, width, height, depth, filters);
                ASSERT_FALSE(png.empty()) << depth << " " << width << " " << filters;
                // IHDR, 13 bytes of data, comes first, after the signature.
                const std::string header_chunk = png.substr(8, 12 + 13), stream = image_stream(png);
                std::string bytewise = signature + header_chunk;
                for (const char b : stream) bytewise += chunk("IDAT", std::string(1, b));
                const std::string end = chunk("IEND", "");
                const std::string variants[] = {
                    png,
                    bytewise + end,
                    signature + header_chunk + chunk("IDAT", stream.substr(0, stream.size() - 4)) +
                        chunk("IDAT", stream.substr(stream.size() - 4)) + end,
                    signature + header_chunk + chunk("tEXt", std::string("Comment\0made by a test", 23)) +
                        chunk("IDAT", stream) + end,
                };
                for (std::size_t v = 0; v < std::size(variants); ++v) {
                    write_file(path("plain.png"), variants[v]);
                    const call_result r = read(path("plain.png"));
                    ASSERT_EQ(r.status, 0) << r.err;
                    ASSERT_EQ(r.out, "PNG file " + path("plain.png") + ": [" + std::to_string(width) + " x 5] " +
                                         std::to_string(depth) + "-bit grey\n");
                    EXPECT_EQ(field, expected)
                        << depth << "-bit, " << width << " wide, filters " << filters << ", variant " << v;
                }
            }
}

// The samples libspng decodes from a grey PNG, scaled as the reader
// scales them; empty where libspng refuses the file.
heightfield libspng_samples(const std::string& png, int depth) {
    spng_ctx* context = spng_ctx_new(0);
    std::size_t size = 0;
    std::string raw;
    if (spng_set_png_buffer(context, png.data(), png.size()) == 0 &&
        spng_decoded_image_size(context, SPNG_FMT_RAW, &size) == 0) {
        raw.resize(size);
        if (spng_decode_image(context, raw.data(), raw.size(), SPNG_FMT_RAW, 0) != 0) raw.clear();
    }
    spng_ctx_free(context);
    heightfield samples;
    // SPNG_FMT_RAW keeps the file's order: 16-bit samples most significant byte first.
    for (std::size_t k = 0; depth == 8 && k < raw.size(); ++k)
        samples.push_back(static_cast<float>(std::uint8_t(raw[k]) / 255.0));
    for (std::size_t k = 0; depth == 16 && k + 1 < raw.size(); k += 2)
        samples.push_back(static_cast<float>((std::uint8_t(raw[k]) << 8 | std::uint8_t(raw[k + 1])) / 65535.0));
    return samples;
}

// Restores the process's processors when a test that narrowed them ends,
// however it ends.
struct processors_restored {
    cpu_set_t all;
    processors_restored() { sched_getaffinity(0, sizeof all, &all); }
    ~processors_restored() { sched_setaffinity(0, sizeof all, &all); }
};

// Large plain grey images of random bytes, 8 and 16-bit, read as libspng
// decodes them, with every processor and with one: 640 x 480 under random
// filter types, 307 and 614 kB of rows, enough for the reader to undo the
// rows on a thread beside the one that inflates them; and 200 000 x 16,
// all Paeth, the slowest to undo, in rows so long that only five (three at
// 16 bits) fit in the room for the rows on their way between the two, so
// that the inflating waits for room. The same images with a bad filter
// type in a late row or the last, or their stream cut short, are refused
// in libspng's words on both, without waiting for ever.
TEST_F(PngTest, LargeGreyImagesReadAsLibspngDecodesThem) {
    const processors_restored restored;
    cpu_set_t one;
    CPU_ZERO(&one);
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
        if (CPU_ISSET(cpu, &restored.all)) {
            CPU_SET(cpu, &one);
            break;
        }
    const struct {
        std::uint32_t width, height;
        int filter;  // -1: a random one for each row
    } shapes[] = {{640, 480, -1}, {200000, 16, 4}};
    std::mt19937 random(11);
    for (const auto& shape : shapes) {
        for (const int depth : {8, 16}) {
            const std::uint32_t width = shape.width, height = shape.height;
            const std::size_t row_bytes = std::size_t{width} * (depth / 8);
            std::string rows;
            for (std::uint32_t y = 0; y < height; ++y) {
                rows += static_cast<char>(shape.filter >= 0 ? shape.filter : static_cast<int>(random() % 5));
                for (std::size_t i = 0; i < row_bytes; ++i) rows += static_cast<char>(random() % 256);
            }
            std::string late_bad_filter = rows, last_bad_filter = rows;
            late_bad_filter[(height * 5 / 6) * (row_bytes + 1)] = 5;
            last_bad_filter[(height - 1) * (row_bytes + 1)] = 5;
            const std::string stream = deflate(rows, Z_BEST_SPEED);
            const auto file = [&](const std::string& data) {
                return signature + ihdr(width, height, depth) + chunk("IDAT", data) + chunk("IEND", "");
            };
            const std::string good = file(stream);
            const heightfield expected = libspng_samples(good, depth);
            ASSERT_EQ(expected.size(), std::size_t{width} * height);
            const struct {
                const char* name;
                std::string bytes;
            } refused[] = {{"late-filter.png", file(deflate(late_bad_filter, Z_BEST_SPEED))},
                           {"last-filter.png", file(deflate(last_bad_filter, Z_BEST_SPEED))},
                           {"cut.png", file(stream.substr(0, stream.size() * 3 / 5))}};
            for (const cpu_set_t* cpus : {&restored.all, static_cast<const cpu_set_t*>(&one)}) {
                ASSERT_EQ(sched_setaffinity(0, sizeof *cpus, cpus), 0);
                const std::string where = std::to_string(width) + " x " + std::to_string(height) + ", " +
                                          std::to_string(depth) + "-bit, " +
                                          (cpus == &restored.all ? "every processor" : "one processor");
                write_file(path("large.png"), good);
                call_result r = read(path("large.png"));
                EXPECT_EQ(r.status, 0) << where << ": " << r.err;
                EXPECT_TRUE(field == expected) << where;
                for (const auto& c : refused) {
                    ASSERT_TRUE(libspng_samples(c.bytes, depth).empty()) << c.name;
                    write_file(path(c.name), c.bytes);
                    r = read(path(c.name));
                    const std::string message = "Could not read PNG file " + path(c.name) + ": ";
                    EXPECT_EQ(r.status, 1) << where << ", " << c.name;
                    EXPECT_EQ(r.err.substr(0, message.size()), message) << where << ", " << c.name << ": " << r.err;
                }
            }
        }
    }
}

TEST_F(PngTest, WriterRoundsToNearestAndClamps) {
    const heightfield samples = {-0.5f, std::nanf(""), 0.0f, 0.4f / 65535, 0.6f / 65535, 0.5f, 1.0f, 7.0f};
    const double written[] = {0, 0, 0, 0, 1, 32768, 65535, 65535};
    ASSERT_EQ(capture([&] { return write_png(samples, 4, 2, path("r.png").c_str()); }).status, 0);
    ASSERT_EQ(read(path("r.png")).status, 0);
    for (std::size_t k = 0; k < samples.size(); ++k) EXPECT_EQ(field[k], static_cast<float>(written[k] / 65535.0)) << k;
}

TEST_F(PngTest, WriterRefusesSizesAndReportsFailedWrites) {
    call_result r = capture([&] { return write_png({}, 0, 3, path("e.png").c_str()); });
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "Cannot write " + path("e.png") + ": a PNG needs at least one column and one row, not 0 x 3.\n");
    EXPECT_FALSE(file_exists(path("e.png")));
    r = capture([&] { return write_png({}, 2147483648u, 1, path("e.png").c_str()); });
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "Cannot write " + path("e.png") +
                         ": a PNG holds at most 2147483647 x 2147483647 samples, not 2147483648 x 1.\n");
    EXPECT_FALSE(file_exists(path("e.png")));
    const heightfield samples(256 * 256, 0.25f);
    r = capture([&] { return write_png(samples, 256, 256, "/dev/full"); });
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "Could not write output file : No space left on device\n");
}

TEST_F(PngTest, DamagedFilesAreRefusedNamingTheFile) {
    const std::string good = read_file(png_path("grey8-magick.png"));
    const std::size_t idat = good.find("IDAT");
    ASSERT_NE(idat, std::string::npos);

    // The chunk's length stands before its type; the CRC follows its data.
    std::uint32_t idat_length = 0;
    for (std::size_t i = idat - 4; i < idat; ++i) idat_length = idat_length << 8 | static_cast<unsigned char>(good[i]);
    std::string bad_crc = good;
    bad_crc[idat + 4 + idat_length] = static_cast<char>(bad_crc[idat + 4 + idat_length] ^ 0x40);
    write_file(path("crc.png"), bad_crc);

    // Image data whose zlib stream is broken, under a correct CRC.
    const std::string raw_rows = std::string(3 * 5, '\0');
    std::string stream = deflate(raw_rows);
    stream[0] = 0x7f;  // not a zlib header
    write_file(path("zlib.png"), signature + ihdr(4, 3) + chunk("IDAT", stream) + chunk("IEND", ""));

    write_file(path("short.png"), good.substr(0, idat + 10));
    write_file(path("rows.png"),
               signature + ihdr(4, 3) + chunk("IDAT", deflate(std::string(5, '\0'))) + chunk("IEND", ""));
    write_file(path("wide0.png"), signature + ihdr(0, 3) + chunk("IDAT", deflate(raw_rows)) + chunk("IEND", ""));
    write_file(path("high0.png"), signature + ihdr(4, 0) + chunk("IDAT", deflate(raw_rows)) + chunk("IEND", ""));
    write_file(path("pgm.png"), "P2 1 1 255 255\n");
    // A plain grey image of the image chunks alone, which zeb's own path
    // reads: IEND's CRC wrong, and an image chunk whose length claims more
    // than the file holds after it.
    const std::string plain = signature + ihdr(4, 3) + chunk("IDAT", deflate(raw_rows)) + chunk("IEND", "");
    std::string bad_end = plain;
    bad_end[bad_end.size() - 1] = static_cast<char>(bad_end[bad_end.size() - 1] ^ 0x01);
    write_file(path("iend.png"), bad_end);
    std::string long_claim = plain;
    const std::size_t plain_idat = plain.find("IDAT");
    long_claim[plain_idat - 1] = static_cast<char>(long_claim[plain_idat - 1] + 1);
    write_file(path("claim.png"), long_claim);
    write_file(path("plain.png"), plain);
    ASSERT_EQ(read(path("plain.png")).status, 0) << "the undamaged image reads";

    struct {
        const char* name;
        const char* message;
    } cases[] = {
        {"absent.png", "Could not open PNG file %s: No such file or directory\n"},
        {"pgm.png", "%s is not a PNG file\n"},
        {"crc.png", "Could not read PNG file %s: "},
        {"zlib.png", "Could not read PNG file %s: "},
        {"short.png", "Could not read PNG file %s: "},
        {"rows.png", "Could not read PNG file %s: "},
        {"wide0.png", "Could not read PNG file %s: "},
        {"high0.png", "Could not read PNG file %s: "},
        {"iend.png", "Could not read PNG file %s: "},
        {"claim.png", "Could not read PNG file %s: "},
    };
    for (const auto& c : cases) {
        const call_result r = read(path(c.name));
        EXPECT_EQ(r.status, 1) << c.name;
        EXPECT_EQ(r.out, "") << c.name;
        std::string expected = c.message;
        expected.replace(expected.find("%s"), 2, path(c.name));
        EXPECT_EQ(r.err.substr(0, expected.size()), expected) << c.name << ": " << r.err;
        EXPECT_GT(r.err.size(), expected.size() - 1) << c.name;
        EXPECT_EQ(r.err.back(), '\n') << c.name;
    }
}

TEST_F(PngTest, LyingHeadersAreRefusedBeforeAnythingIsReserved) {
    // Claims bounded by the image data, not by the file: 60 bytes claiming
    // 2^31 - 1 squared pixels, a few kilobytes claiming 65535 x 65535, and a
    // 100-byte image chunk padded after the end to 120 KB claiming 30000 x 30000.
    const std::string empty_data = deflate(""), zero_data = deflate(std::string(1 << 20, '\0'));
    const std::string short_data = deflate(std::string(90000, '\0')).substr(0, 100);
    write_file(path("tiny.png"),
               signature + ihdr(2147483647u, 2147483647u) + chunk("IDAT", empty_data) + chunk("IEND", ""));
    write_file(path("small.png"), signature + ihdr(65535, 65535, 16) + chunk("IDAT", zero_data) + chunk("IEND", ""));
    write_file(path("padded.png"), signature + ihdr(30000, 30000) + chunk("IDAT", short_data) + chunk("IEND", "") +
                                       std::string(120000, '\0'));
    struct {
        const char* name;
        const char* size;
        std::size_t data_bytes;
    } cases[] = {
        {"tiny.png", "2147483647 x 2147483647", empty_data.size()},
        {"small.png", "65535 x 65535", zero_data.size()},
        {"padded.png", "30000 x 30000", 100},
    };
    for (const auto& c : cases) {
        const auto start = std::chrono::steady_clock::now();
        const call_result r = read(path(c.name));
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1)) << c.name;
        EXPECT_EQ(r.status, 1) << c.name;
        EXPECT_EQ(r.err, "PNG file " + path(c.name) + " claims " + c.size + " pixels, more than its " +
                             std::to_string(c.data_bytes) + " bytes of image data can hold\n");
        EXPECT_TRUE(field.empty()) << c.name;
    }
}

// The bound is the deflate limit of 1032 decoded bytes a byte: a 1-bit
// grey image of 8256 pixels a byte of image data is allowed, one pixel
// more is not (the allowed one then fails on its data, not on its claim).
TEST_F(PngTest, TheClaimBoundAllowsExactlyTheDeflateLimit) {
    const std::string data(64, '\0');
    for (const std::uint32_t width : {8256u * 64u, 8256u * 64u + 1u}) {
        write_file(path("edge.png"), signature + ihdr(width, 1, 1) + chunk("IDAT", data) + chunk("IEND", ""));
        const call_result r = read(path("edge.png"));
        EXPECT_EQ(r.status, 1) << width;
        EXPECT_EQ(r.err.find("claims") != std::string::npos, width > 8256u * 64u) << width << r.err;
    }
}

TEST_F(PngTest, ContentAndNameBothLeadToTheReader) {
    // A PNG under another name is recognised by its signature, and a ".png"
    // name is read by what it holds too; the PNG reader itself still says
    // when a file is no PNG.
    write_file(path("field.dat"), read_file(png_path("grey8-magick.png")));
    call_result r = capture([&] { return load_by_extension(field, xsize, ysize, path("field.dat").c_str()); });
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "PNG file " + path("field.dat") + ": [4 x 3] 8-bit grey\n");
    write_file(path("topo.png"), "P2 1 1 255 255\n");
    r = capture([&] { return load_by_extension(field, xsize, ysize, path("topo.png").c_str()); });
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "1 elements read.\n");
    r = capture([&] { return read_png(field, xsize, ysize, path("topo.png").c_str()); });
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, path("topo.png") + " is not a PNG file\n");
}

// --alpha: a grey+alpha picture (Pillow's, alpha = 1 - grey) read as its
// alpha, or its grey composited over white or black, each worked from the
// grey alone; a logo whose colour is one value and whose alpha varies is
// warned of when the alpha is ignored.
TEST_F(PngTest, TheAlphaChannelAsHeightOrComposited) {
    const std::string name = png_path("greyalpha8-pillow.png");
    const auto read = [&](alpha_use use, heightfield& into) {
        read_options options;
        options.alpha = use;
        return capture([&] { return load_field(into, xsize, ysize, name.c_str(), options); });
    };
    heightfield grey, alpha, white, black;
    ASSERT_EQ(read(alpha_use::ignore, grey).status, 0);
    ASSERT_EQ(read(alpha_use::height, alpha).status, 0);
    ASSERT_EQ(read(alpha_use::over_white, white).status, 0);
    ASSERT_EQ(read(alpha_use::over_black, black).status, 0);
    ASSERT_EQ(grey.size(), 12u);
    for (std::size_t i = 0; i < grey.size(); ++i) {
        const double g = grey[i], a = (255 - std::lround(g * 255)) / 255.0;
        EXPECT_NEAR(alpha[i], a, 1e-6) << i;
        EXPECT_NEAR(white[i], g * a + (1 - a), 1e-6) << i;
        EXPECT_NEAR(black[i], g * a, 1e-6) << i;
    }
    const std::string logo = png_path("logo-greyalpha8-pillow.png");
    call_result r = capture([&] { return load_by_extension(field, xsize, ysize, logo.c_str()); });
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "Warning: PNG file " + logo +
                         ": its colour is one value throughout and its alpha varies; --alpha height (or over-white, "
                         "over-black) takes the alpha into the heights\n");
    read_options as_height;
    as_height.alpha = alpha_use::height;
    r = capture([&] { return load_field(field, xsize, ysize, logo.c_str(), as_height); });
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(field[1 * 8 + 2], 1.0f);
    EXPECT_EQ(field[0], 0.0f);
}
