// Lying headers under a 1 GB address-space limit: each ends with its
// message and status instead of committing memory for what it claims.
// (AddressSanitizer reserves far more address space than the limit, so the
// sanitizer build leaves these to the fuzz targets.)
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>

#include <zlib.h>

#include "support.h"

namespace {

class MemoryBound : public scratch_test {
protected:
    run_result limited(const std::string& command_line) {
        // timeout guards against a hang; the limit is ulimit -v in KiB.
        return run_command("cd " + quote(dir_) + " && ulimit -v 1000000 && timeout 20 " + command_line);
    }
};

}  // namespace

TEST_F(MemoryBound, LyingHeadersEndWithTheirMessage) {
#ifdef ZEB_SANITIZED
    GTEST_SKIP() << "address-space limits do not apply under AddressSanitizer";
#endif
    std::string tga(18, '\0');
    tga[2] = 2;
    tga[16] = 24;
    tga[17] = 32;
    tga.replace(12, 4, le16(65535) + le16(65535));
    write_file(path("huge.tga"), tga + "abc");
    write_file(path("huge.mat"),
               le32(10) + le32(2147483647) + le32(2147483647) + le32(0) + le32(1) + std::string(1, '\0'));
    write_file(path("huge.pgm"), "P5\n65535 65535\n255\n\x01\x02");
    write_file(path("huge_ascii.pgm"), "P2\n100000 100000\n255\n1 2 3\n");
    write_file(path("huge.gif"), read_file(std::string(FUZZ_REGRESSIONS) + "/read_pot/tiny_file_huge_image.gif"));
    // 65535 x 65535 8-bit grey in a few kilobytes, and the same header
    // before 4.5 MB of image data: the deflate bound refuses the first, and
    // only the allocation can refuse the second.
    const std::string png = read_file(std::string(FUZZ_REGRESSIONS) + "/read_png/claims_65535_squared.png");
    write_file(path("huge.png"), png);
    // 65535 x 8192 pixels with two bytes of image data, padded to 33 KB
    // after its trailer.
    write_file(path("padded.gif"), "GIF89a" + le16(65535) + le16(8192) + bytes({0, 0, 0}) + "," + le16(0) + le16(0) +
                                       le16(65535) + le16(8192) + bytes({0, 8, 2, 0x00, 0x01, 0, 0x3b}) +
                                       std::string(33000, '\0'));
    // A JPEG whose frame claims 65500 x 65500 pixels in a few hundred
    // bytes, and a TIFF claiming 65535 x 65535 in a 10-byte deflated strip.
    std::string jpeg = read_file(std::string(TEST_DATA_DIR) + "/jpeg/grey-pillow.jpg");
    const std::size_t sof = jpeg.find("\xff\xc0");
    jpeg.replace(sof + 5, 4, bytes({0xff, 0xdc, 0xff, 0xdc}));
    write_file(path("huge.jpg"), jpeg);
    std::string tiff = "II*" + std::string(1, '\0') + le32(8) + le16(9);
    for (const auto& [tag, value] : {std::pair<unsigned, std::uint32_t>{256, 65535},
                                     {257, 65535},
                                     {258, 8},
                                     {259, 8},
                                     {262, 1},
                                     {273, 122},
                                     {277, 1},
                                     {278, 65535},
                                     {279, 10}})
        tiff += le16(tag) + le16(4) + le32(1) + le32(value);
    write_file(path("huge.tif"), tiff + le32(0) + std::string(10, '\0'));
    const std::size_t image_data = 4500000;
    write_file(path("big.png"),
               png.substr(0, 33) + bytes({0x00, 0x44, 0xaa, 0x20}) + "IDAT" + std::string(image_data, '\0'));

    struct {
        const char* file;
        int status;
        std::string err;
    } cases[] = {
        {"huge.tga", 1, "Read error, huge.tga file appears truncated.\n"},
        {"huge.mat", 1, "Trouble reading data from file.\n: the file holds fewer values than its header claims\n"},
        {"huge.pgm", 1,
         "huge.pgm: the PGM header claims 4294836225 samples, and the file can hold at most 19 of them: it is not a "
         "cut file but a false claim\n"},
        {"huge_ascii.pgm", 1,
         "huge_ascii.pgm: the PGM header claims 10000000000 samples, and the file can hold at most 12 of them: it is "
         "not a cut file but a false claim\n"},
        {"huge.gif", 1, "Could not decode huge.gif as a GIF image.\n"},
        // 5173 bytes: signature 8, IHDR 25, IDAT 12 + 5116, IEND 12.
        {"huge.png", 1,
         "PNG file huge.png claims 65535 x 65535 pixels, more than its 5116 bytes of image data can hold\n"},
        {"padded.gif", 1, "Could not decode padded.gif as a GIF image.\n"},
        {"huge.jpg", 1,
         "JPEG file huge.jpg claims 65500 x 65500 pixels, more than its " + std::to_string(jpeg.size()) +
             " bytes can hold\n"},
        {"huge.tif", 1,
         "TIFF file huge.tif claims 65535 x 65535 pixels, more than its 10 bytes of image data can hold\n"},
        {"big.png", 1, "Could not allocate memory for PNG file big.png (65535 x 65535 pixels)\n"},
    };
    for (const auto& c : cases) {
        const auto start = std::chrono::steady_clock::now();
        const run_result r = limited(quote(zeb_command()) + " " + c.file + " /dev/null");
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1)) << c.file;
        EXPECT_EQ(r.status, c.status) << c.file;
        EXPECT_EQ(r.err, c.err) << c.file;
    }
    // No run came near what its file claims: the largest any of them (or
    // the shells around them) held is under 100 MB.
    struct rusage usage {};
    getrusage(RUSAGE_CHILDREN, &usage);
    EXPECT_LT(usage.ru_maxrss, 100 * 1024) << "KiB";
    // The same files through a pipe, whose length no reader can see
    // beforehand: named pipe.<extension>, so that the same reader is chosen.
    for (const auto& c : cases) {
        const std::string file = c.file;
        const std::string pipe = "pipe" + file.substr(file.find('.'));
        std::string err = c.err;
        for (std::size_t at; (at = err.find(file)) != std::string::npos;) err.replace(at, file.size(), pipe);
        const run_result r =
            limited("mkfifo " + pipe + " && { cat " + file + " > " + pipe + " & } && " + quote(zeb_command()) + " " +
                    pipe + " /dev/null; status=$?; rm -f " + pipe + "; exit $status");
        EXPECT_EQ(r.status, c.status) << pipe;
        EXPECT_EQ(r.err, err) << pipe;
    }
}

TEST_F(MemoryBound, LargeFieldsStillLoad) {
#ifdef ZEB_SANITIZED
    GTEST_SKIP() << "address-space limits do not apply under AddressSanitizer";
#endif
    // 4096 x 4096 samples: 16 MiB of file, 64 MiB of field.
    std::string pgm = "P5\n4096 4096\n255\n";
    pgm.resize(pgm.size() + 4096 * 4096, '\x80');
    write_file(path("large.pgm"), pgm);
    run_result r = limited(quote(zeb_command()) + " large.pgm mesh.raw 1 2 1 64 64");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("large.pgm: [4096 x 4096] \n"), std::string::npos);
    r = limited(quote(fieldconv_command()) + " large.pgm large.tga");
    EXPECT_EQ(r.status, 0) << r.err;
    r = limited(quote(zeb_command()) + " large.tga mesh.raw 1 2 1 64 64");
    EXPECT_EQ(r.status, 0) << r.err;
}

// A genuine image that is merely big for its file is no lie: 24000 x 24000
// samples of real zeros, deflated (a PNG of half a megabyte) or run-length
// encoded (an 18 MB Targa), fail under the 1 GB limit with the memory
// message, never a crash.
TEST_F(MemoryBound, GenuineBigImagesFailCleanlyUnderALimit) {
#ifdef ZEB_SANITIZED
    GTEST_SKIP() << "address-space limits do not apply under AddressSanitizer";
#endif
    const std::uint32_t side = 24000;
    const auto be32 = [](std::uint32_t v) {
        return bytes({static_cast<int>(v >> 24), static_cast<int>((v >> 16) & 0xff), static_cast<int>((v >> 8) & 0xff),
                      static_cast<int>(v & 0xff)});
    };
    const auto chunk = [&](const std::string& type, const std::string& data) {
        const std::string body = type + data;
        return be32(static_cast<std::uint32_t>(data.size())) + body +
               be32(static_cast<std::uint32_t>(
                   crc32(0, reinterpret_cast<const Bytef*>(body.data()), static_cast<uInt>(body.size()))));
    };
    // Each row is its filter byte and 24000 zero samples.
    z_stream stream{};
    ASSERT_EQ(deflateInit(&stream, 9), Z_OK);
    const std::string zeros(side + 1, '\0');
    std::string compressed;
    char out[1 << 16];
    for (std::uint32_t row = 0; row <= side; ++row) {
        const bool last = row == side;
        stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(zeros.data()));
        stream.avail_in = last ? 0 : static_cast<uInt>(zeros.size());
        do {
            stream.next_out = reinterpret_cast<Bytef*>(out);
            stream.avail_out = sizeof out;
            deflate(&stream, last ? Z_FINISH : Z_NO_FLUSH);
            compressed.append(out, sizeof out - stream.avail_out);
        } while (stream.avail_out == 0);
    }
    deflateEnd(&stream);
    write_file(path("big.png"), "\x89PNG\r\n\x1a\n" + chunk("IHDR", be32(side) + be32(side) + bytes({8, 0, 0, 0, 0})) +
                                    chunk("IDAT", compressed) + chunk("IEND", ""));
    std::string tga(18, '\0');
    tga[2] = 10;  // run-length true colour, rows top-down
    tga[17] = 0x20;
    tga[16] = 24;
    tga.replace(12, 4, le16(side) + le16(side));
    const std::string run = bytes({0xff, 0, 0, 0});  // 128 black pixels
    for (std::uint64_t pixels = 0; pixels < std::uint64_t{side} * side; pixels += 128) tga += run;
    write_file(path("big.tga"), tga);

    struct {
        const char* file;
        const char* err;
    } cases[] = {
        {"big.png", "Could not allocate memory for PNG file big.png (24000 x 24000 pixels)\n"},
        {"big.tga", "Could not allocate memory for heightfield (2304000000 bytes)\n"},
    };
    for (const auto& c : cases) {
        const run_result r = limited(quote(zeb_command()) + " " + c.file + " /dev/null");
        EXPECT_EQ(r.status, 1) << c.file;
        EXPECT_EQ(r.err, c.err) << c.file;
    }
}

// Under ever smaller address-space limits, threads that cannot be started
// and memory that cannot be had end in the same file or a clean failure:
// never an abort or a crash, never a success with other bytes.
TEST_F(MemoryBound, EveryLimitGivesTheSameFileOrACleanFailure) {
#ifdef ZEB_SANITIZED
    GTEST_SKIP() << "address-space limits do not apply under AddressSanitizer";
#endif
    std::string pgm = "P5\n64 64\n255\n";
    for (int i = 0; i < 64 * 64; ++i) pgm += static_cast<char>(i * 7);
    write_file(path("field.pgm"), pgm);
    ASSERT_EQ(limited(quote(zeb_command()) + " --threads 1 field.pgm expected.stl 1 2 1 400 300").status, 0);
    const std::string expected = read_file(path("expected.stl"));
    int written = 0, refused = 0;
    for (int limit = 200000; limit >= 20000; limit -= 10000) {
        const run_result r = run_command("cd " + quote(dir_) + " && ulimit -v " + std::to_string(limit) + " && " +
                                         quote(zeb_command()) + " --threads 8 field.pgm m.stl 1 2 1 400 300");
        if (r.status == 0) {
            EXPECT_EQ(read_file(path("m.stl")), expected) << limit;
            ++written;
        } else {
            EXPECT_EQ(r.status, 1) << limit << r.err;
            EXPECT_FALSE(r.err.empty()) << limit;
            ++refused;
        }
    }
    EXPECT_GT(written, 0);
    EXPECT_GT(refused, 0);
}

namespace {

// Runs zeb on its own (not through a shell) and returns the peak resident
// memory of that one process, in KiB; -1 when it did not exit with 0.
long zeb_peak_kib(const std::string& dir, const std::vector<std::string>& arguments) {
    const pid_t child = fork();
    if (child == 0) {
        if (chdir(dir.c_str()) != 0) _exit(126);
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, 1);
        dup2(null, 2);
        std::vector<char*> argv{const_cast<char*>(ZEB_BIN)};
        for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(ZEB_BIN, argv.data());
        _exit(127);
    }
    int status = 0;
    struct rusage usage {};
    if (wait4(child, &status, 0, &usage) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
    return usage.ru_maxrss;
}

}  // namespace

// Readers decode rows (or strips) straight into the field: a 4096 x 4096
// image costs zeb its 64 MiB field and little more, whatever the format's
// own copy of the image would have cost.
TEST_F(MemoryBound, ReadersHoldLittleBesideTheField) {
#ifdef ZEB_SANITIZED
    GTEST_SKIP() << "the sanitizers' own memory would be measured";
#endif
    std::string pgm = "P5\n4096 4096\n255\n";
    for (int i = 0; i < 4096 * 4096; ++i) pgm += static_cast<char>(i * 7 % 251);
    write_file(path("large.pgm"), pgm);
    for (const char* name : {"large.png", "large.tif"})
        ASSERT_EQ(limited(quote(fieldconv_command()) + " large.pgm " + name).status, 0) << name;
    const long field_kib = 4096L * 4096 * 4 / 1024;
    for (const char* name : {"large.pgm", "large.png", "large.tif"}) {
        const long peak = zeb_peak_kib(dir_, {name, "/dev/null", "1", "2", "1", "1", "1"});
        ASSERT_GT(peak, 0) << name;
        EXPECT_LT(peak - field_kib, 24 * 1024) << name << ": " << peak << " KiB in all";
    }
}

// Meshes whose columns are far taller than a piece: normals, OBJ's ring
// texts and the glTF binary's ends hold a piece's share, not whole columns
// (whole columns of a million rings took from 400 MiB up). Pieces are a
// megabyte or so, at most threads + 2 in memory, so 64 MiB bounds every
// run here. An arc's bore is written rather than refused as too big to
// reserve; its column's share of the ends (2 n_high + 4 triangles, 10 MB
// here) is one slot, which a piece holds whole, so that run takes one
// thread.
TEST_F(MemoryBound, TallColumnsAndBoresHoldAPiecesShare) {
#ifdef ZEB_SANITIZED
    GTEST_SKIP() << "the sanitizers' own memory would be measured";
#endif
    write_file(path("small.pgm"), "P2\n3 2\n255\n0 128 255 255 128 0\n");
    const std::vector<std::vector<std::string>> runs = {
        {"--format", "mesh2", "small.pgm", "/dev/null", "1", "2", "1", "3", "1000000"},
        {"--format", "obj", "--normals", "small.pgm", "/dev/null", "1", "2", "1", "3", "1000000"},
        {"--format", "glb", "small.pgm", "/dev/null", "1", "2", "1", "3", "1000000"},
        {"--threads", "1", "--format", "stl", "--arc", "90", "--bore", "0.5", "small.pgm", "/dev/null", "1", "2", "1",
         "8", "100000"},
        {"--format", "glb", "--arc", "90", "--bore", "0.5", "small.pgm", "/dev/null", "1", "2", "1", "8", "20000"},
    };
    for (const std::vector<std::string>& run : runs) {
        const long peak = zeb_peak_kib(dir_, run);
        const std::string label = run[run.size() - 8] + " " + run.back();
        EXPECT_GT(peak, 0) << label << ": the run failed";
        EXPECT_LT(peak, 64 * 1024) << label << ": " << peak << " KiB";
    }
}
