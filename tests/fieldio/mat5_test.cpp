// MAT version 5 files from SciPy and Octave (make_fixtures.py and
// make_octave_fixtures.m in tests/data/mat5 say how each was made),
// compressed and not, and files whose elements lie.
#include <filesystem>

#include "fieldio/fieldio.h"
#include "support.h"

namespace {

// The fixtures' pattern: row r, column c holds 10 r + c + 0.5, 3 rows by 4
// columns; the int16 files hold twice that, truncated.
double pattern(int r, int c, bool doubled) {
    const double v = 10 * r + c + 0.5;
    return doubled ? static_cast<double>(static_cast<std::int16_t>(2 * v)) : v;
}

class Mat5Test : public loading_test {};

}  // namespace

TEST_F(Mat5Test, TheFirstNumericMatrixOrTheNamedOneWithRowZeroFirst) {
    struct {
        const char* type;
        const char* file;
    } files[] = {
        {"double", "double-scipy.mat"},      {"double", "double-zlib-scipy.mat"}, {"single", "single-scipy.mat"},
        {"single", "single-zlib-scipy.mat"}, {"int16", "int16-scipy.mat"},        {"int16", "int16-zlib-scipy.mat"},
        {"double", "double-octave-v6.mat"},  {"double", "double-octave-v7.mat"},
    };
    for (const auto& f : files) {
        const char* type = f.type;
        const std::string name = data_path(std::string("mat5/") + f.file);
        for (const char* variable : {static_cast<const char*>(nullptr), "other"}) {
            const call_result r = load(name, variable);
            ASSERT_EQ(r.status, 0) << name << r.err;
            EXPECT_EQ(r.out, "MAT file " + name + ": [4 x 3] " + type + " " + (variable ? "other" : "topo") + "\n");
            ASSERT_EQ(xsize, 4u);
            ASSERT_EQ(ysize, 3u);
            const double sign = variable ? -1 : 1;
            for (int row = 0; row < 3; ++row)
                for (int column = 0; column < 4; ++column)
                    EXPECT_FLOAT_EQ(field[static_cast<std::size_t>(row * 4 + column)],
                                    static_cast<float>(sign * pattern(row, column, std::string(type) == "int16")))
                        << name << " " << row << "," << column;
        }
    }
}

// SciPy's DEM: a scale (1 x 1) and a latitude vector (120 x 1) stand before
// the grid; without --var the grid is meshed, and --var still takes either.
TEST_F(Mat5Test, WithoutANameTheFirstMatrixOfTwoByTwoIsTaken) {
    const std::string dem = data_path("mat5/dem-scipy.mat");
    call_result r = load(dem, nullptr);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "MAT file " + dem + ": [4 x 3] double elev\n");
    EXPECT_EQ(field[2 * 4 + 3], 203.0f) << "100 r + c at row 2, column 3";
    r = load(dem, "lat");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "MAT file " + dem + ": [1 x 120] double lat\n");
    r = load(dem, "scale");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(field, heightfield{2.0f});
}

TEST_F(Mat5Test, RefusalsListWhatTheFileHolds) {
    const std::string none = data_path("mat5/none-scipy.mat");
    call_result r = load(none);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(
        r.err,
        "MAT file " + none +
            " holds no real numeric matrix of at least 2 x 2; it holds: note (1x5 char), z (1x1 complex double)\n");
    const std::string plain = data_path("mat5/double-scipy.mat");
    r = load(plain, "nope");
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(
        r.err.find("holds no two-dimensional real numeric variable nope; it holds: note (1x5 char), bag (1x2 cell), "
                   "rec (1x1 struct), topo (3x4 double), other (3x4 double)"),
        std::string::npos)
        << r.err;

    // Version 7.3 is HDF5: refused by name. An element claiming more than
    // the file holds never reaches libmatio.
    std::string header = read_file(plain).substr(0, 128);
    header[124] = 0;
    header[125] = 2;
    write_file(path("v73.mat"), header);
    r = load(path("v73.mat"));
    EXPECT_EQ(r.err,
              "MAT file " + path("v73.mat") + " is version 7.3 (HDF5), which is not supported; save it with -v7\n");
    const std::string whole = read_file(plain);
    for (const std::size_t cut : {whole.size() - 8, std::size_t{136}, std::size_t{200}}) {
        write_file(path("cut.mat"), whole.substr(0, cut));
        r = load(path("cut.mat"));
        EXPECT_EQ(r.status, 1) << cut;
        EXPECT_EQ(r.err, "MAT file " + path("cut.mat") + " is damaged: an element claims more than the file holds\n")
            << cut;
    }
    // Empty elements at the top level hold no variable; libmatio would
    // take the flags of the next one from its tag.
    write_file(path("empty.mat"), whole.substr(0, 128) + le32(14) + le32(0) + le32(14) + le32(0) + whole.substr(128));
    r = load(path("empty.mat"));
    EXPECT_EQ(r.err, "MAT file " + path("empty.mat") + " is damaged: an element claims more than the file holds\n");
    // A cell claiming four billion cells in a few bytes.
    std::string lying = header;
    lying[125] = 1;
    const std::string flags = le32(6) + le32(8) + le32(1) + le32(0);  // miUINT32, cell class
    const std::string dims = le32(5) + le32(8) + le32(65535) + le32(65535);
    const std::string name = le32(1) + le32(0);
    const std::string matrix = flags + dims + name;
    write_file(path("cells.mat"),
               lying + le32(14) + le32(static_cast<std::uint32_t>(matrix.size() + 8)) + matrix + le32(0) + le32(0));
    r = load(path("cells.mat"));
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "MAT file " + path("cells.mat") + " is damaged: an element claims more than the file holds\n");
}

// A function handle (class 16) before the numbers: libmatio would read its
// contents at the wrong offsets, so it is left out of what libmatio sees,
// and said so; the variables after it read as they would without it.
TEST_F(Mat5Test, VariablesOfClassesLibmatioMisreadsAreLeftOut) {
    const std::string whole = read_file(data_path("mat5/double-scipy.mat"));
    const std::string matrix = le32(6) + le32(8) + le32(16) + le32(0)    // flags: function class
                               + le32(5) + le32(8) + le32(2) + le32(17)  // dimensions 2 x 17
                               + le32(1 | 3 << 16) + "fun" + std::string(1, '\0') + le32(14) + le32(56) +
                               std::string(56, '\0');
    const std::string handle = le32(14) + le32(static_cast<std::uint32_t>(matrix.size())) + matrix;
    write_file(path("handle.mat"), whole.substr(0, 128) + handle + whole.substr(128));
    call_result r = load(path("handle.mat"));
    ASSERT_EQ(r.status, 0) << r.err;
    ASSERT_EQ(xsize, 4u);
    ASSERT_EQ(ysize, 3u);
    EXPECT_FLOAT_EQ(field[6], static_cast<float>(pattern(1, 2, false)));
    write_file(path("only.mat"), whole.substr(0, 128) + handle);
    r = load(path("only.mat"));
    EXPECT_EQ(r.err,
              "MAT file " + path("only.mat") +
                  " holds no real numeric matrix of at least 2 x 2; it holds: 1 variable of a class zeb does not read "
                  "(objects, function handles)\n");
}

// A variable whose dimensions claim more values than its data holds (3 x 5
// doubles over the 12 of 3 x 4) is damage, refused by name, where its
// missing values had read as zeros or as the next variable's bytes.
TEST_F(Mat5Test, DataShorterThanItsDimensionsIsRefused) {
    std::string bytes = read_file(data_path("mat5/double-scipy.mat"));
    const std::string dims("\x03\0\0\0\x04\0\0\0\x01\0\x04\0topo", 16);
    const std::size_t at = bytes.find(dims);
    ASSERT_NE(at, std::string::npos);
    bytes[at + 4] = '\x05';
    write_file(path("short.mat"), bytes);
    const call_result r = load(path("short.mat"));
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "MAT file " + path("short.mat") + " is damaged: an element claims more than the file holds\n");
}

// Unsigned classes above the signed range read as stored; a 3-D variable
// saved first is passed over; --var names a variable whole, not its start.
TEST_F(Mat5Test, UnsignedClassesAndTheVariableChoice) {
    const std::string file = data_path("mat5/unsigned-scipy.mat");
    call_result r = load(file);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "MAT file " + file + ": [4 x 3] uint8 levels\n");
    for (int row = 0; row < 3; ++row)
        for (int column = 0; column < 4; ++column)
            EXPECT_EQ(field[static_cast<std::size_t>(row * 4 + column)], static_cast<float>(200 + column - 10 * row));
    r = load(file, "deep");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(field[2 * 4 + 3], 60000.0f + 300 - 2000) << "uint16 above 32767";
    r = load(data_path("mat5/double-scipy.mat"), "top");
    EXPECT_EQ(r.status, 1) << "top is not topo";
}

// A big-endian file (the "MI" order, every number swapped), as SciPy's is
// rewritten by the format's rules: the same matrix as the little-endian one.
TEST_F(Mat5Test, ABigEndianFileReadsAsTheLittleEndianOne) {
    const std::string file = data_path("mat5/double-be-scipy.mat");
    const call_result r = load(file);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "MAT file " + file + ": [4 x 3] double topo\n");
    for (int row = 0; row < 3; ++row)
        for (int column = 0; column < 4; ++column)
            EXPECT_EQ(field[static_cast<std::size_t>(row * 4 + column)],
                      static_cast<float>(pattern(row, column, false)));
}
