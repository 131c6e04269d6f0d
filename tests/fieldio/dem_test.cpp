// The DEM and text formats read besides the images: ESRI ASCII grids (a
// fixture GDAL wrote), SRTM tiles (bytes laid out as the format has them)
// and Octave's text format (as Octave's save writes it, and as the writer
// here does), each recognised by content and by name.
#include <cmath>

#include "fieldio/fieldio.h"
#include "support.h"

namespace {

// Loads elevation grids, Octave text and pictures and checks the heights, sizes and messages that
// come out. A test puts a fixture copy, or bytes made in place, where path() points, reads it, and
// compares status, out and err before the samples. Several files are read twice, once under a
// telling name and once under a name that says nothing, so that recognition by content is covered
// too. The reads share field, xsize and ysize, so these must be checked before the next load
// replaces them.
class DemTest : public loading_test {};

// An SRTM tile of side n: height 10 r + c at row r, column c (big-endian
// int16), the void value -32768 at (1, 1).
std::string srtm_tile(std::uint32_t n) {
    // Bytes are appended row by row from row 0, so the string is 2 * n * n bytes long: 2884802 for
    // n = 1201.
    std::string bytes;
    for (std::uint32_t r = 0; r < n; ++r)
        for (std::uint32_t c = 0; c < n; ++c) {
            // The height is 10 * (r % 100) + c % 10 - 50, from -50 to 949; row 2, column 3 gives
            // 20 + 3 - 50 = -27. The cast to int comes before the subtraction so that it can go
            // below zero, and the cast to uint16_t then keeps the two's complement bits: -50
            // becomes 0xffce.
            const auto v =
                static_cast<std::uint16_t>(r == 1 && c == 1 ? -32768 : static_cast<int>(10 * (r % 100) + c % 10) - 50);
            // High byte first, as SRTM stores it: -50 goes out as ff, ce.
            bytes += static_cast<char>(v >> 8);
            bytes += static_cast<char>(v & 0xff);
        }
    return bytes;
}

}  // namespace

TEST_F(DemTest, AnAsciiGridFromGdalReadsWithItsNoDataFilled) {
    const std::string grid = data_path("dem/grid-gdal.asc");
    write_file(path("grid.txt"), read_file(grid));  // by content, under any name
    for (const std::string& name : {grid, path("grid.txt")}) {
        const call_result r = load(name);
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_NE(r.out.find("ASCII grid " + name + ": [4 x 3], cell size 0.250000000000\n"), std::string::npos)
            << r.out;
        // The .txt copy draws the extension warning first, then the no-data one; the order in err
        // is part of the check.
        const std::string unknown =
            name == grid ? "" : "Warning: " + name + " has a missing or unknown file extension\n";
        EXPECT_EQ(r.err, unknown + "Warning: ASCII grid " + name +
                             ": 1 samples hold the no-data value -9999; they take the lowest valid sample, 0.5\n");
        ASSERT_EQ(xsize, 4u);
        ASSERT_EQ(ysize, 3u);
        for (int row = 0; row < 3; ++row)
            for (int column = 0; column < 4; ++column) {
                // The no-data cell (1, 2) would be 102.5 by the pattern; it takes 0.5, the sample
                // at (0, 0).
                const float expected = row == 1 && column == 2 ? 0.5f : static_cast<float>(100 * row + column + 0.5);
                EXPECT_EQ(field[static_cast<std::size_t>(row * 4 + column)], expected) << row << "," << column;
            }
    }
    // Twelve values are claimed and three given, in 8 + 8 + 11 + 6 = 33 bytes. This is refused for
    // its size, while the next file, one value short of six, gets as far as having its values
    // counted.
    write_file(path("short.asc"), "ncols 4\nnrows 3\ncellsize 1\n1 2 3\n");
    call_result r = load(path("short.asc"));
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "ASCII grid " + path("short.asc") + " claims 4 x 3 values, more than its 33 bytes can hold\n");
    write_file(path("cut.asc"), "ncols 2\nnrows 3\ncellsize 1\n1 2 3 4 5\n");
    r = load(path("cut.asc"));
    EXPECT_EQ(r.err, "ASCII grid " + path("cut.asc") + " holds 5 values where its header claims 6\n");
    // Nothing in the content suggests a grid, so it is the .asc name that leads to the grid reader
    // and its message.
    write_file(path("text.asc"), "these are words\n");
    r = load(path("text.asc"));
    EXPECT_EQ(r.err, path("text.asc") + " is not an ESRI ASCII grid\n");
}

TEST_F(DemTest, SrtmTilesByNameAndByLength) {
    write_file(path("N46E007.hgt"), srtm_tile(1201));
    // The same bytes under a name that says nothing: an SRTM tile has no signature, so its length
    // is what gives it away.
    write_file(path("tile.bin"), read_file(path("N46E007.hgt")));
    for (const char* name : {"N46E007.hgt", "tile.bin"}) {
        const call_result r = load(path(name));
        ASSERT_EQ(r.status, 0) << name << r.err;
        EXPECT_NE(r.out.find("SRTM tile " + path(name) + ": [1201 x 1201] 16-bit heights\n"), std::string::npos);
        const std::string unknown = std::string(name) == "tile.bin"
                                        ? "Warning: " + path(name) + " has a missing or unknown file extension\n"
                                        : "";
        EXPECT_EQ(r.err, unknown + "Warning: SRTM tile " + path(name) +
                             ": 1 voids (-32768); they take the lowest valid sample, -50\n");
        ASSERT_EQ(xsize, 1201u);
        EXPECT_EQ(field[0], -50.0f);
        // Row 1, column 0 is 10 - 50 = -40. A tile read with its bytes swapped or its rows and
        // columns exchanged would fail here or at (2, 3).
        EXPECT_EQ(field[1201 * 1], -40.0f);
        EXPECT_EQ(field[1201 * 1 + 1], -50.0f) << "the void takes the lowest sample";
        EXPECT_EQ(field[1201 * 2 + 3], -27.0f);
    }
    // 1000 bytes match neither tile size, so the .hgt name brings in the SRTM reader, which
    // refuses them.
    write_file(path("cut.hgt"), srtm_tile(1201).substr(0, 1000));
    const call_result r = load(path("cut.hgt"));
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "SRTM tile " + path("cut.hgt") +
                         " holds 1000 bytes; a tile holds 2884802 (1201 x 1201) or 25934402 (3601 x 3601)\n");
}

TEST_F(DemTest, OctaveTextAsOctaveAndFieldconvWriteIt) {
    // Octave's own `save -text` of a scalar and a vector before the grid,
    // NaN and NA among its values (tests/data/octave/make_fixtures.m).
    write_file(path("dem.txt"), read_file(data_path("octave/dem-octave.txt")));
    call_result r = load(path("dem.txt"));
    ASSERT_EQ(r.status, 0) << r.err;
    // With no name given, the scalar and the vector before dem are passed over. The message gives
    // width x height, 3 x 2, where Octave counts 2 rows and 3 columns.
    EXPECT_EQ(r.out, "Octave file " + path("dem.txt") + ": [3 x 2] dem\n");
    ASSERT_EQ(field.size(), 6u);
    EXPECT_EQ(field[0], 1.0f);
    EXPECT_EQ(field[1], 2.5f);
    // NaN compares unequal to itself, so these two samples need isnan and the field can't be
    // compared whole.
    EXPECT_TRUE(std::isnan(field[2]));
    EXPECT_EQ(field[3], -4.0f);
    EXPECT_TRUE(std::isnan(field[4]));
    EXPECT_EQ(field[5], 600.0f);
    // A scalar asked for by name does load, as a field of one sample.
    r = load(path("dem.txt"), "scale");
    EXPECT_EQ(field, heightfield{2.0f});
    // A wrong name is answered with what the file does hold, sizes as rows x columns.
    r = load(path("dem.txt"), "nope");
    EXPECT_EQ(r.err, "Octave file " + path("dem.txt") +
                         " holds no real matrix nope; it holds: scale (1x1 scalar), lat (1x3 matrix), dem (2x3 "
                         "matrix)\n");
    // What the writer here writes reads back.
    const heightfield written = {0.25f, -1.5f, 3.0f, 1e6f};
    capture([&] { return write_octave(written, 2, 2, path("back.oct").c_str(), "topo"); });
    r = load(path("back.oct"));
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(field, written);
    EXPECT_EQ(xsize, 2u);
}

TEST_F(DemTest, HdfFilesAreNamedAsSuch) {
    // The eight signature bytes decide, ahead of the .mat name; the zeros after them are filler.
    write_file(path("save.mat"), std::string("\x89HDF\r\n\x1a\n", 8) + std::string(100, '\0'));
    const call_result r = load(path("save.mat"));
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, path("save.mat") +
                         " is an HDF5 file (as Octave's save -hdf5 writes), which zeb does not read; "
                         "save it with -v7 or -text\n");
}

// BMP and WebP pictures from Pillow (lossless), through gd: grey as value /
// 255, colour as the luma of its pixels, by name and by content.
TEST_F(DemTest, BmpAndWebpPicturesReadTheirPatterns) {
    // The largest value is 12 * 15 + 8 * 7 + 10 = 246, so the pattern stays within a byte over the
    // 16 x 8 picture.
    const auto grey = [](int x, int y) { return (12 * x + 8 * y + 10) / 255.0; };
    const auto colour = [](int x, int y) {
        return (0.2126 * (14 * x + 10) + 0.7152 * (28 * y + 20) + 0.0722 * (200 - 9 * x)) / 255.0;
    };
    struct {
        const char* file;
        const char* format;
        // A plain function pointer will do because neither lambda captures anything.
        double (*pattern)(int, int);
    } cases[] = {
        {"grey-pillow.bmp", "BMP", grey},
        {"colour-pillow.bmp", "BMP", colour},
        {"grey-pillow.webp", "WebP", grey},
        {"colour-pillow.webp", "WebP", colour},
    };
    for (const auto& c : cases) {
        const std::string name = data_path(std::string("pictures/") + c.file);
        write_file(path("unnamed"), read_file(name));
        for (const std::string& file : {name, path("unnamed")}) {
            // read_by_content is called directly, so the unnamed copy draws no extension warning.
            const call_result r = capture([&] { return read_by_content(field, xsize, ysize, file.c_str()); });
            ASSERT_EQ(r.status, 0) << file << r.err;
            EXPECT_EQ(r.out, std::string(c.format) + " file " + file + ": [16 x 8]\n");
            ASSERT_EQ(xsize, 16u);
            ASSERT_EQ(ysize, 8u);
            for (int y = 0; y < 8; ++y)
                for (int x = 0; x < 16; ++x)
                    EXPECT_NEAR(field[static_cast<std::size_t>(y * 16 + x)], c.pattern(x, y), 1e-6)
                        << c.file << " " << x << "," << y;
        }
    }
    // A claim the bytes cannot hold, and text under the name.
    std::string huge = read_file(data_path("pictures/grey-pillow.bmp"));
    // A BMP header keeps the width at byte 18 and the height at byte 22, low byte first. The
    // picture now claims 65535 x 32767 pixels while its length stays 1206 bytes.
    huge[18] = '\xff', huge[19] = '\xff', huge[22] = '\xff', huge[23] = '\x7f';
    write_file(path("huge.bmp"), huge);
    call_result r = capture([&] { return read_by_content(field, xsize, ysize, path("huge.bmp").c_str()); });
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("more than its 1206 bytes can hold"), std::string::npos) << r.err;
    // The content matches no format, so the .webp name decides which reader complains.
    write_file(path("text.webp"), "no picture");
    r = capture([&] { return read_by_content(field, xsize, ysize, path("text.webp").c_str()); });
    EXPECT_EQ(r.err, path("text.webp") + " is not a WebP file\n");
}
