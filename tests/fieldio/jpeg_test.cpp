// JPEG heightfields from the fixtures of tests/data/jpeg (make_fixtures.py
// says how each was made), against the patterns they hold.
#include <cmath>
#include <filesystem>

#include "fieldio/fieldio.h"
#include "support.h"

namespace {

// The fixtures' patterns at (x, y), as samples in [0, 1].
double grey_pattern(int x, int y) { return (12 * x + 8 * y + 10) / 255.0; }
double colour_pattern(int x, int y) {
    return (0.2126 * (14 * x + 10) + 0.7152 * (28 * y + 20) + 0.0722 * (200 - 9 * x)) / 255.0;
}

struct jpeg_case {
    const char* file;
    double (*pattern)(int, int);
    const char* report;
};

const jpeg_case jpeg_cases[] = {
    {"grey-pillow.jpg", grey_pattern, "grey"},
    {"grey-magick.jpg", grey_pattern, "grey"},
    {"grey-cjpeg.jpg", grey_pattern, "grey"},
    {"colour-pillow.jpg", colour_pattern, "colour"},
    {"colour-progressive-pillow.jpg", colour_pattern, "colour, progressive"},
    {"colour-progressive-magick.jpg", colour_pattern, "colour, progressive"},
    // Stored turned; their orientation shows the pattern upright again.
    {"grey-orientation3-pillow.jpg", grey_pattern, "grey"},
    {"grey-orientation6-pillow.jpg", grey_pattern, "grey"},
    {"grey-orientation8-pillow.jpg", grey_pattern, "grey"},
};

std::string jpeg_path(const std::string& name) { return data_path("jpeg/" + name); }

}  // namespace

TEST(JpegTest, FixturesReadUprightWithTheirPatterns) {
    for (const jpeg_case& c : jpeg_cases) {
        heightfield field;
        std::uint32_t xsize = 0, ysize = 0;
        const std::string name = jpeg_path(c.file);
        const call_result r = capture([&] { return load_by_extension(field, xsize, ysize, name.c_str()); });
        ASSERT_EQ(r.status, 0) << c.file << r.err;
        EXPECT_EQ(r.err, "") << c.file;
        std::string report = "JPEG file " + name + ": [16 x 8] " + c.report + "\n";
        const std::string file = c.file;
        const std::size_t at = file.find("orientation");
        if (at != std::string::npos)
            report += "JPEG file " + name + ": EXIF orientation " + file.substr(at + 11, 1) + " applied\n";
        EXPECT_EQ(r.out, report) << c.file;
        ASSERT_EQ(xsize, 16u) << c.file;
        ASSERT_EQ(ysize, 8u) << c.file;
        double worst = 0;
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 16; ++x)
                worst = std::max(worst, std::fabs(field[static_cast<std::size_t>(y * 16 + x)] - c.pattern(x, y)));
        // Quality 100 keeps every sample within a few levels of the pattern.
        EXPECT_LT(worst, 3.5 / 255) << c.file;
    }
}

// The orientation stored as a big-endian LONG, as some writers store it,
// turns the field as the SHORT does.
class JpegScratch : public scratch_test {};
TEST_F(JpegScratch, AnOrientationStoredAsALongIsApplied) {
    std::string bytes = read_file(jpeg_path("grey-orientation6-pillow.jpg"));
    const std::string as_short("\x01\x12\x00\x03\x00\x00\x00\x01\x00\x06\x00\x00", 12);
    const std::string as_long("\x01\x12\x00\x04\x00\x00\x00\x01\x00\x00\x00\x06", 12);
    const std::size_t at = bytes.find(as_short);
    ASSERT_NE(at, std::string::npos);
    bytes.replace(at, as_short.size(), as_long);
    write_file(path("long.jpg"), bytes);
    heightfield turned, expected;
    std::uint32_t xsize = 0, ysize = 0, ex = 0, ey = 0;
    const call_result r = capture([&] { return load_by_extension(turned, xsize, ysize, path("long.jpg").c_str()); });
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("EXIF orientation 6 applied"), std::string::npos) << r.out;
    const std::string six = jpeg_path("grey-orientation6-pillow.jpg");
    capture([&] { return load_by_extension(expected, ex, ey, six.c_str()); });
    EXPECT_EQ(xsize, ex);
    EXPECT_EQ(ysize, ey);
    EXPECT_EQ(turned, expected);
}

TEST(JpegTest, RefusalsAndDamage) {
    heightfield field;
    std::uint32_t xsize = 0, ysize = 0;
    const std::string cmyk = jpeg_path("cmyk-magick.jpg");
    call_result r = capture([&] { return load_by_extension(field, xsize, ysize, cmyk.c_str()); });
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "JPEG file " + cmyk + " is CMYK, which is not supported; save it as RGB or grey\n");

    char pattern[] = "/tmp/zebjpeg.XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const std::string dir = pattern;
    const std::string whole = read_file(jpeg_path("grey-pillow.jpg"));
    // Cut in its scan data: read, the rest grey as libjpeg fills it, with
    // libjpeg's warning.
    write_file(dir + "/cut.jpg", whole.substr(0, whole.size() - 30));
    r = capture([&] { return load_by_extension(field, xsize, ysize, (dir + "/cut.jpg").c_str()); });
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err.rfind("Warning: JPEG file " + dir + "/cut.jpg: Premature end of JPEG file", 0), 0u) << r.err;
    // Cut in its header: refused with libjpeg's reason.
    write_file(dir + "/header.jpg", whole.substr(0, 40));
    r = capture([&] { return load_by_extension(field, xsize, ysize, (dir + "/header.jpg").c_str()); });
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("Could not read JPEG file " + dir + "/header.jpg: "), std::string::npos) << r.err;
    // A header claiming 65500 x 65500 pixels in a file of a few hundred bytes.
    std::string lying = whole;
    const std::size_t sof = lying.find("\xff\xc0");
    ASSERT_NE(sof, std::string::npos);
    lying[sof + 5] = lying[sof + 7] = static_cast<char>(0xff);
    lying[sof + 6] = lying[sof + 8] = static_cast<char>(0xdc);
    write_file(dir + "/lying.jpg", lying);
    r = capture([&] { return load_by_extension(field, xsize, ysize, (dir + "/lying.jpg").c_str()); });
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "JPEG file " + dir + "/lying.jpg claims 65500 x 65500 pixels, more than its " +
                         std::to_string(lying.size()) + " bytes can hold\n");
    // Names in any letter case; content wins under other names; not written.
    write_file(dir + "/UP.JPEG", whole);
    write_file(dir + "/photo.png", whole);
    for (const char* name : {"/UP.JPEG", "/photo.png"}) {
        r = capture([&] { return load_by_extension(field, xsize, ysize, (dir + name).c_str()); });
        EXPECT_EQ(r.status, 0) << name << r.err;
        EXPECT_EQ(r.err, "") << name;
        EXPECT_EQ(xsize, 16u) << name;
    }
    r = capture([&] { return save_by_extension(field, xsize, ysize, (dir + "/out.jpg").c_str()); });
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "Error: " + dir + "/out.jpg: JPEG files are read, not written\n");
    std::filesystem::remove_all(dir);
}

// A progressive file that repeats its last scan costs a pass over the
// image for each: past a hundred scans it is refused; the file as written
// reads as before.
TEST_F(JpegScratch, RepeatedScansAreLimited) {
    const std::string whole = read_file(jpeg_path("colour-progressive-pillow.jpg"));
    const std::size_t last_scan = whole.rfind("\xff\xda");
    ASSERT_NE(last_scan, std::string::npos);
    ASSERT_EQ(whole.substr(whole.size() - 2), "\xff\xd9");
    const std::string scan = whole.substr(last_scan, whole.size() - 2 - last_scan);
    const auto with_scans = [&](int repeats) {
        std::string bytes = whole.substr(0, whole.size() - 2);
        for (int i = 0; i < repeats; ++i) bytes += scan;
        return bytes + "\xff\xd9";
    };
    heightfield field;
    std::uint32_t xsize = 0, ysize = 0;
    write_file(path("some.jpg"), with_scans(20));
    call_result r = capture([&] { return load_by_extension(field, xsize, ysize, path("some.jpg").c_str()); });
    EXPECT_EQ(r.status, 0) << r.err;
    write_file(path("many.jpg"), with_scans(200));
    r = capture([&] { return load_by_extension(field, xsize, ysize, path("many.jpg").c_str()); });
    EXPECT_EQ(r.status, 1);
    // libjpeg warns of the repeated refinement first.
    const std::string refusal = "Could not read JPEG file " + path("many.jpg") + ": it holds more than 100 scans\n";
    ASSERT_GE(r.err.size(), refusal.size());
    EXPECT_EQ(r.err.substr(r.err.size() - refusal.size()), refusal) << r.err;
}

// Every EXIF orientation, from one stored picture (Pillow's, tagged 6)
// retagged: the field stands as the EXIF standard shows the stored
// picture, worked here from the standard's table (2 mirrors, 3 turns half
// round, 4 flips, 5 transposes, 6 turns clockwise, 7 transverses, 8 turns
// counter-clockwise); a value outside 1 to 8 (0 among them) is no
// orientation.
TEST_F(JpegScratch, EveryOrientationStandsAsTheStandardShowsIt) {
    std::string bytes = read_file(jpeg_path("grey-orientation6-pillow.jpg"));
    const std::string tag("\x01\x12\x00\x03\x00\x00\x00\x01\x00\x06", 10);
    const std::size_t at = bytes.find(tag);
    ASSERT_NE(at, std::string::npos);
    const auto load_as = [&](int orientation, heightfield& field, std::uint32_t& w, std::uint32_t& h) {
        bytes[at + 9] = static_cast<char>(orientation);
        write_file(path("o.jpg"), bytes);
        return capture([&] { return load_by_extension(field, w, h, path("o.jpg").c_str()); });
    };
    heightfield stored;
    std::uint32_t sw = 0, sh = 0;
    ASSERT_EQ(load_as(1, stored, sw, sh).status, 0);
    for (int orientation = 0; orientation <= 9; ++orientation) {
        heightfield shown;
        std::uint32_t w = 0, h = 0;
        const call_result r = load_as(orientation, shown, w, h);
        ASSERT_EQ(r.status, 0) << orientation << r.err;
        const bool valid = orientation >= 1 && orientation <= 8;
        const bool turned = valid && orientation >= 5;
        EXPECT_EQ(w, turned ? sh : sw) << orientation;
        EXPECT_EQ(h, turned ? sw : sh) << orientation;
        EXPECT_EQ(r.out.find("EXIF orientation") != std::string::npos, valid && orientation != 1) << r.out;
        // Shown pixel (x, y) is stored pixel (sx, sy).
        for (std::uint32_t y = 0; y < h; ++y)
            for (std::uint32_t x = 0; x < w; ++x) {
                std::uint32_t sx = x, sy = y;
                switch (valid ? orientation : 1) {
                    case 2:
                        sx = sw - 1 - x;
                        break;
                    case 3:
                        sx = sw - 1 - x, sy = sh - 1 - y;
                        break;
                    case 4:
                        sy = sh - 1 - y;
                        break;
                    case 5:
                        sx = y, sy = x;
                        break;
                    case 6:
                        sx = y, sy = sh - 1 - x;
                        break;
                    case 7:
                        sx = sw - 1 - y, sy = sh - 1 - x;
                        break;
                    case 8:
                        sx = sw - 1 - y, sy = x;
                        break;
                    default:
                        break;
                }
                ASSERT_EQ(shown[std::size_t{y} * w + x], stored[std::size_t{sy} * sw + sx])
                    << "orientation " << orientation << " at " << x << "," << y;
            }
    }
}

// EXIF as phones write it: little-endian ("II"), the orientation after
// Make and Model, its value a SHORT or a LONG; built here by the TIFF rules
// into the APP1 marker of Pillow's picture. And a flat 2048 x 2048 picture
// of 49 KB, many pixels a byte, is no false claim.
TEST_F(JpegScratch, LittleEndianExifWithTheOrientationAfterOtherTags) {
    const std::string original = read_file(jpeg_path("grey-orientation6-pillow.jpg"));
    const std::size_t app1 = original.find("\xff\xe1");
    ASSERT_NE(app1, std::string::npos);
    const std::size_t app1_length =
        static_cast<unsigned char>(original[app1 + 2]) << 8 | static_cast<unsigned char>(original[app1 + 3]);
    const auto with_exif = [&](unsigned type, std::uint32_t value) {
        // IFD0 at 8: three entries (Make, Model as 4-byte ASCII inline, then
        // the orientation), no next IFD.
        std::string tiff = "II*" + std::string(1, '\0') + le32(8) + le16(3);
        tiff += le16(0x010f) + le16(2) + le32(4) + std::string("Zeb", 4);
        tiff += le16(0x0110) + le16(2) + le32(4) + std::string("One", 4);
        tiff += le16(0x0112) + le16(type) + le32(1) + (type == 3 ? le16(value) + le16(0) : le32(value));
        tiff += le32(0);
        const std::string payload = std::string("Exif\0\0", 6) + tiff;
        const std::size_t length = payload.size() + 2;
        const std::string marker =
            std::string("\xff\xe1") + static_cast<char>(length >> 8) + static_cast<char>(length & 0xff) + payload;
        return original.substr(0, app1) + marker + original.substr(app1 + 2 + app1_length);
    };
    heightfield expected, turned;
    std::uint32_t ex = 0, ey = 0, w = 0, h = 0;
    ASSERT_EQ(capture([&] {
                  return load_by_extension(expected, ex, ey, jpeg_path("grey-orientation6-pillow.jpg").c_str());
              }).status,
              0);
    for (const unsigned type : {3u, 4u}) {
        write_file(path("le.jpg"), with_exif(type, 6));
        const call_result r = capture([&] { return load_by_extension(turned, w, h, path("le.jpg").c_str()); });
        ASSERT_EQ(r.status, 0) << type << r.err;
        EXPECT_NE(r.out.find("EXIF orientation 6 applied"), std::string::npos) << type << r.out;
        EXPECT_EQ(turned, expected) << type;
        EXPECT_EQ(w, ex);
    }
    heightfield flat;
    const call_result r =
        capture([&] { return load_by_extension(flat, w, h, jpeg_path("flat2048-pillow.jpg").c_str()); });
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(w, 2048u);
    EXPECT_NEAR(flat[2048 * 1024 + 1024], 128 / 255.0, 2 / 255.0);
}
