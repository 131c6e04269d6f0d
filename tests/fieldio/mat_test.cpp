// Matlab Level 4 MAT files.
#include <cstring>

#include "fieldio/fieldio.h"
#include "support.h"

namespace {

// Builds Level 4 MAT files byte by byte, reads them back and compares samples, sizes and messages;
// the writer is checked against the same hand-built bytes. i32 puts the least significant byte
// first by shifting, mat_header joins five such integers and a name, and the tests append values
// from f32 or f64. The fixture's load writes the result to a scratch file and reads it into shared
// members, so a test has to check field, xsize and ysize before it loads again.
std::string i32(std::int32_t v) {
    std::string s(4, '\0');
    for (int i = 0; i < 4; ++i)
        s[static_cast<std::size_t>(i)] = static_cast<char>((static_cast<std::uint32_t>(v) >> (8 * i)) & 0xff);
    return s;
}

// Copies the float as the host stores it, so the bytes agree with the order i32 writes only on a
// little-endian host.
std::string f32(float v) {
    std::string s(4, '\0');
    std::memcpy(s.data(), &v, 4);
    return s;
}

std::string f64(double v) {
    std::string s(8, '\0');
    std::memcpy(s.data(), &v, 8);
    return s;
}

// The stored name length counts the closing zero byte: "a" gives length 2, then 'a' and '\0', so
// the values start at byte 22.
std::string mat_header(int type, int rows, int columns, int imaginary, const std::string& name) {
    return i32(type) + i32(rows) + i32(columns) + i32(imaginary) + i32(static_cast<int>(name.size()) + 1) + name +
           std::string(1, '\0');
}

class MatTest : public scratch_test {
protected:
    heightfield field;
    std::uint32_t xsize = 0, ysize = 0;
    call_result load(const std::string& contents) {
        write_file(path("in.mat"), contents);
        return capture([&] { return read_by_content(field, xsize, ysize, path("in.mat").c_str()); });
    }
};

}  // namespace

TEST_F(MatTest, ColumnOrderSingles) {
    std::string values;
    for (float v : {1.f, 2.f, 3.f, 4.f, 5.f, 6.f}) values += f32(v);
    // The file holds columns one after another, (1,2) (3,4) (5,6), while field holds rows, 1 3 5
    // then 2 4 6. Rows come first in the header, so 2, 3 becomes ysize 2 and xsize 3.
    const call_result r = load(mat_header(10, 2, 3, 0, "a") + values);
    EXPECT_EQ(r.result, 0);
    EXPECT_EQ(r.out, "Opening matlab file " + path("in.mat") + "...\n");
    EXPECT_EQ(xsize, 3u);
    EXPECT_EQ(ysize, 2u);
    EXPECT_EQ(field, (heightfield{1, 3, 5, 2, 4, 6}));
}

TEST_F(MatTest, TypeNumbersByTheirDigits) {
    const int accepted[] = {0, 10, 100, 110, 10010};
    const int refused[] = {1000, 1010, 20, 1, 2, -10};
    for (int type : accepted) {
        // The tens digit picks the sample format: 110 % 100 / 10 is 1, a single, and 100 gives 0,
        // a double. The refused list shows that a nonzero units or thousands digit, or a tens
        // digit of 2, is not accepted.
        const std::string values = type % 100 / 10 == 1 ? f32(0.25f) : f64(0.25);
        const call_result r = load(mat_header(type, 1, 1, 0, "m") + values);
        EXPECT_EQ(r.status, 0) << type << r.err;
        EXPECT_EQ(field, heightfield{0.25f}) << type;
    }
    for (int type : refused) {
        const call_result r = load(mat_header(type, 1, 1, 0, "m") + f64(0.25));
        EXPECT_EQ(r.status, 1) << type;
        // rfind with position 0 matches only at the start, so this tests a prefix and leaves the
        // rest of the message open.
        EXPECT_EQ(r.err.rfind("Unsupported file format type\n: ", 0), 0u) << type << r.err;
    }
}

TEST_F(MatTest, DoublesRoundToNearestFloatAndAreNotScaled) {
    const double metres = 1234.56789012345;
    load(mat_header(0, 1, 2, 0, "h") + f64(metres) + f64(0.1));
    EXPECT_EQ(field, (heightfield{static_cast<float>(metres), 0.1f}));
}

TEST_F(MatTest, NameLengthsImaginaryPartsAndSecondMatrices) {
    // Name length 0: the values follow the header.
    load(i32(10) + i32(1) + i32(1) + i32(0) + i32(0) + f32(7.f));
    EXPECT_EQ(field, heightfield{7.f});
    // A 200-byte name, longer than any fixed buffer would hold.
    load(mat_header(10, 1, 2, 0, std::string(199, 'n')) + f32(1.f) + f32(2.f));
    EXPECT_EQ(field, (heightfield{1.f, 2.f}));
    // Imaginary part and a second matrix are left unread.
    load(mat_header(10, 1, 1, 1, "c") + f32(3.f) + f32(99.f) + mat_header(10, 1, 1, 0, "d") + f32(4.f));
    EXPECT_EQ(field, heightfield{3.f});
    // Zero rows: an empty field, at once even for two billion columns.
    for (int columns : {5, 2147483647}) {
        const call_result r = load(mat_header(10, 0, columns, 0, "e"));
        EXPECT_EQ(r.result, 0);
        EXPECT_EQ(xsize, static_cast<std::uint32_t>(columns));
        EXPECT_TRUE(field.empty());
    }
}

TEST_F(MatTest, FilesWrittenByOtherTools) {
    const std::string values = read_file(data_path("field16.txt"));
    for (const char* name : {"octave-v4-double.mat", "scipy-v4-double.mat", "scipy-v4-single.mat"}) {
        capture([&] { return read_by_content(field, xsize, ysize, data_path(name).c_str()); });
        EXPECT_EQ(xsize, 5u) << name;
        EXPECT_EQ(ysize, 3u) << name;
        std::istringstream in(values);
        std::size_t i = 0;
        // The text lists 16-bit levels in field's order. Dividing in double before the one
        // rounding to float allows an exact comparison.
        for (double v; in >> v; ++i) EXPECT_EQ(field[i], static_cast<float>(v / 65535)) << name << " " << i;
    }
}

TEST_F(MatTest, BrokenFiles) {
    struct {
        std::string contents;
        const char* message;
    } cases[] = {
        {i32(10) + i32(1), "Problem reading matlab file header.\n"},
        {mat_header(10, 2, 2, 0, "x") + f32(1.f), "Trouble reading data from file.\n"},
        {mat_header(0, 2, 1, 0, "x") + f64(1.0) + "1234", "Trouble reading data from file.\n"},
        {i32(10) + i32(1) + i32(1) + i32(0) + i32(1000) + "short", "Trouble reading data from file.\n"},
        {mat_header(10, 2147483647, 2147483647, 0, "x"), "Trouble reading data from file.\n"},
        {mat_header(10, -1, 2, 0, "x"), "Negative matrix size in matlab file header.\n"},
        {mat_header(10, 2, -1, 0, "x"), "Negative matrix size in matlab file header.\n"},
        {i32(10) + i32(1) + i32(1) + i32(0) + i32(-4) + f32(1.f), "Negative name length in matlab file header.\n"},
    };
    for (const auto& c : cases) {
        const call_result r = load(c.contents);
        EXPECT_EQ(r.status, 1) << c.message;
        EXPECT_EQ(r.err.rfind(std::string(c.message) + ": ", 0), 0u) << r.err;
        // A vector keeps its capacity from case to case, so this would also show memory reserved
        // earlier for a claim such as 2147483647 x 2147483647.
        EXPECT_LT(field.capacity(), 16u);
    }
    // Called directly because read_by_content reports an absent file in words of its own.
    const call_result r = capture([&] { return read_mat(field, xsize, ysize, path("absent.mat").c_str()); });
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "could not open file.\n: No such file or directory\n");
}

TEST_F(MatTest, WriterLayoutAndRoundTrip) {
    const heightfield samples = {0.f, 1.f, 2.f, 10.f, 11.f, 12.f};  // (x, y): row 0 then row 1
    capture([&] { return write_mat(samples, 3, 2, path("w.mat").c_str(), "topo"); });
    // The length 5 makes the string take the literal's closing zero along with "topo", as the
    // header's name length says.
    std::string expected = i32(10) + i32(2) + i32(3) + i32(0) + i32(5) + std::string("topo", 5);
    for (float v : {0.f, 10.f, 1.f, 11.f, 2.f, 12.f}) expected += f32(v);
    EXPECT_EQ(read_file(path("w.mat")), expected);

    // Negative zero, a subnormal and a value near the float maximum would show any scaling or
    // flushing on the way.
    const heightfield odd = {-0.0f, 1e-40f, 3.4e38f, -123.456f};
    capture([&] { return write_mat(odd, 2, 2, path("r.mat").c_str(), "m"); });
    capture([&] { return read_mat(field, xsize, ysize, path("r.mat").c_str()); });
    ASSERT_EQ(field.size(), 4u);
    // Compares bytes, since == holds -0.0 and 0.0 equal; the size assertion above keeps the 16
    // bytes within field.
    EXPECT_EQ(std::memcmp(field.data(), odd.data(), 16), 0);
}

TEST_F(MatTest, WriterFailures) {
    call_result r = capture([&] { return write_mat({1.f}, 1, 1, path("missing/w.mat").c_str(), "topo"); });
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "Error opening file.\n: No such file or directory\n");
    // Opening /dev/full succeeds and writing to it fails; output this small can wait in a buffer,
    // so the error is expected at closing.
    r = capture([&] { return write_mat({1.f}, 1, 1, "/dev/full", "topo"); });
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "Error closing file.\n: No space left on device\n");
}
