// Standard input and output as Unix tools treat them, and options anywhere
// on the command line.
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <optional>

#include "fieldio/file_names.h"
#include "support.h"

namespace {

const char* const small_pgm = "P2\n3 2\n255\n0 128 255 255 128 0\n";

class StreamsTest : public scratch_test {
protected:
    void SetUp() override {
        scratch_test::SetUp();
        write_file(path("topo.pgm"), small_pgm);
    }
    run_result in_dir(const std::string& command) { return run_command("cd " + quote(dir_) + " && " + command); }
    std::string zeb() const { return quote(zeb_command()); }
    std::string fieldconv() const { return quote(fieldconv_command()); }
};

}  // namespace

TEST(DescriptorNames, OnlyExactNamesStandForDescriptors) {
    struct {
        const char* name;
        bool for_output;
        std::optional<int> descriptor;
    } cases[] = {
        {"-", false, 0},
        {"-", true, 1},
        {"/dev/stdin", false, 0},
        {"/dev/stdout", true, 1},
        {"/dev/stderr", true, 2},
        {"/dev/fd/7", true, 7},
        {"/proc/self/fd/1", true, 1},
        {"/dev/fd/0", false, 0},
        {"/dev/stdout.pgm", true, std::nullopt},
        {"/dev/stdoutx", true, std::nullopt},
        {"/dev/fd/03", true, std::nullopt},
        {"/dev/fd/1x", true, std::nullopt},
        {"/dev/fd/", true, std::nullopt},
        {"/dev/fd/99999999999", true, std::nullopt},
        {"--", true, std::nullopt},
        {"./-", true, std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(zeb::named_descriptor(c.name, c.for_output), c.descriptor) << c.name;
}

// Every way of naming standard output, through every kind of redirection,
// gets exactly the bytes a named file gets, and the console lines go to
// standard error.
TEST_F(StreamsTest, StandardOutputGetsTheBytesOfANamedFile) {
    for (const char* kind : {"inc", "raw", "stl", "obj", "ply", "mesh2"}) {
        const run_result named = in_dir(zeb() + " --format " + kind + " topo.pgm named 1 2 1 5 3");
        ASSERT_EQ(named.status, 0) << named.err;
        const std::string expected = read_file(path("named"));
        for (const char* name : {"-", "/dev/stdout", "/dev/fd/1", "/proc/self/fd/1"}) {
            const std::string run = zeb() + " topo.pgm " + name + " 1 2 1 5 3 --format=" + kind;
            struct {
                std::string command;
                std::string before;
            } redirections[] = {
                {run + " > out", ""},
                {"echo log > out && " + run + " >> out", "log\n"},
                {run + " | cat > out", ""},
            };
            for (const auto& r : redirections) {
                const run_result result = in_dir("{ " + r.command + "; } 2> err");
                EXPECT_EQ(result.status, 0) << r.command;
                EXPECT_EQ(read_file(path("out")), r.before + expected) << r.command;
                const std::string err = read_file(path("err"));
                EXPECT_EQ(err.rfind(std::string("topo.pgm->") + name + " radius(1..2)", 0), 0u) << r.command << err;
                EXPECT_NE(err.find("topo.pgm: [3 x 2] \n"), std::string::npos) << r.command;
            }
        }
    }
    // Without --format, "-" gives the POV-Ray include file.
    const run_result r = in_dir(zeb() + " topo.pgm - 1 2 1 5 3 2>/dev/null");
    EXPECT_EQ(r.out.rfind("/* Include file", 0), 0u);
}

// Any open descriptor by number, written through as it stands.
TEST_F(StreamsTest, NumberedDescriptorsAreWrittenThrough) {
    ASSERT_EQ(in_dir(zeb() + " topo.pgm named.raw 1 2 1 5 3").status, 0);
    const std::string expected = read_file(path("named.raw"));
    for (const char* name : {"/dev/fd/3", "/proc/self/fd/3"}) {
        run_result r = in_dir(zeb() + " topo.pgm " + name + " --format raw 1 2 1 5 3 3> out");
        EXPECT_EQ(r.status, 0) << name << r.err;
        EXPECT_EQ(read_file(path("out")), expected) << name;
        r = in_dir("echo kept > out && " + zeb() + " topo.pgm " + name + " --format raw 1 2 1 5 3 3>> out");
        EXPECT_EQ(read_file(path("out")), "kept\n" + expected) << name;
    }
    const run_result closed = in_dir(zeb() + " topo.pgm /dev/fd/7 1 2 1 5 3");
    EXPECT_EQ(closed.status, 1);
    EXPECT_EQ(closed.out, "") << "refused before the echo line";
    EXPECT_EQ(closed.err, "Could not open output file : Bad file descriptor\n");
}

TEST_F(StreamsTest, StandardInputIsReadWhateverItIs) {
    const run_result named = in_dir(zeb() + " topo.pgm named.raw 1 2 1 5 3");
    ASSERT_EQ(named.status, 0);
    for (const char* name : {"-", "/dev/stdin", "/dev/fd/0"}) {
        const std::string run = zeb() + " " + name + " in.raw 1 2 1 5 3";
        for (const std::string& command : {run + " < topo.pgm", "cat topo.pgm | " + run}) {
            const run_result r = in_dir(command);
            EXPECT_EQ(r.status, 0) << command << r.err;
            EXPECT_EQ(r.err, "") << command;
            EXPECT_EQ(read_file(path("in.raw")), read_file(path("named.raw"))) << command;
        }
    }
    // A regular file already partly read through the descriptor is read from
    // where it stands.
    write_file(path("two.txt"), std::string("skip\n") + small_pgm);
    const run_result r = in_dir("{ read -r line; " + zeb() + " - in.raw 1 2 1 5 3; } < two.txt");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(read_file(path("in.raw")), read_file(path("named.raw")));
}

TEST_F(StreamsTest, WarningsAreNeverHiddenAndDataStaysClean) {
    write_file(path("short.pgm"), "P2\n3 2\n255\n0 128 255 255\n");
    // Under --quiet the reader's warning goes to standard error, the rest is held.
    run_result r = in_dir(zeb() + " --quiet short.pgm m.raw 1 2 1 2 2");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "Warning: 2 points missing.\n");
    // With the data on standard output, every console line is on standard error.
    r = in_dir(zeb() + " short.pgm - --format raw 1 2 1 2 2");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out.substr(0, 4), "ZEB\n");
    EXPECT_EQ(r.out.find("Warning"), std::string::npos);
    EXPECT_NE(r.err.find("Warning: 2 points missing.\n"), std::string::npos);
    EXPECT_NE(r.err.find("Generating raw triangle file..."), std::string::npos);
    // --quiet with a closed standard output: a failure, not a lost mesh.
    r = in_dir(zeb() + " --quiet topo.pgm - 1 2 1 2 2 >&-");
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("Could not open output file : Bad file descriptor\n"), std::string::npos);
    // A closed standard output is not taken by the output file.
    r = in_dir(zeb() + " topo.pgm m.inc 1 2 1 2 2 >&-");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "zeb: could not write standard output: Bad file descriptor\n");
    // Console lines to a full disk: the mesh is written, and the failure
    // says why.
    r = in_dir(zeb() + " topo.pgm full.inc 1 2 1 2 2 >/dev/full");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "zeb: could not write standard output: No space left on device\n");
    r = in_dir(fieldconv() + " topo.pgm full.pgm >/dev/full");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "fieldconv: could not write standard output: No space left on device\n");
    EXPECT_EQ(read_file(path("m.inc")).rfind("/* Include file", 0), 0u);
    EXPECT_EQ(read_file(path("m.inc")).find("radius("), std::string::npos);
}

TEST_F(StreamsTest, OptionsMayStandAnywhereBeforeDoubleDash) {
    const run_result first = in_dir(zeb() + " --no-wrap --format raw topo.pgm a 1 2 1 4 2");
    ASSERT_EQ(first.status, 0);
    for (const char* arguments :
         {"topo.pgm b --no-wrap 1 2 1 4 2 --format raw", "topo.pgm --format=raw b 1 --no-wrap 2 1 4 2"}) {
        const run_result r = in_dir(zeb() + " " + arguments);
        EXPECT_EQ(r.status, 0) << arguments << r.err;
        EXPECT_EQ(read_file(path("b")), read_file(path("a"))) << arguments;
    }
    // Without --no-wrap the top ring wraps to row 0, so the option was not ignored.
    ASSERT_EQ(in_dir(zeb() + " --format raw topo.pgm c 1 2 1 4 2").status, 0);
    EXPECT_NE(read_file(path("c")), read_file(path("a")));
}

TEST_F(StreamsTest, FieldconvReadsAndWritesTheStandardStreams) {
    run_result r = in_dir(fieldconv() + " topo.pgm named.png");
    ASSERT_EQ(r.status, 0) << r.err;
    r = in_dir("cat topo.pgm | " + fieldconv() + " - - --format png > out.png");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(read_file(path("out.png")), read_file(path("named.png")));
    EXPECT_NE(r.err.find("Writing PNG file...\n"), std::string::npos);
    // Standard output has no extension to go by.
    r = in_dir(fieldconv() + " topo.pgm -");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "fieldconv: - has no extension to choose a format by; name one with --format\n");
    for (const char* format : {"bmp", "jpg"}) {  // unknown, and read only
        r = in_dir(fieldconv() + " --format " + format + " topo.pgm x");
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(
            r.err.rfind(
                std::string("fieldconv: --format needs one of pgm, pg8, gif, pot, tga, mat, oct, png, tif, not ") +
                    format + "\nUsage:",
                0),
            0u);
    }
    // --format picks the writer whatever the name; --quiet holds the report lines.
    r = in_dir(fieldconv() + " --quiet topo.pgm field.dat --format=mat");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out + r.err, "");
    EXPECT_EQ(read_file(path("field.dat")).size(), 20u + 5u + 6u * 4u) << "a Level 4 MAT of 3 x 2 floats named topo";
    r = in_dir(fieldconv() + " --help");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out.rfind("Usage: fieldconv <infile> <outfile>\n", 0), 0u);
    EXPECT_NE(r.out.find("\n  --format EXT "), std::string::npos);
    r = in_dir(fieldconv() + " --version");
    EXPECT_EQ(r.out, "fieldconv " ZEB_VERSION "\n");
}

// An endless stream is read no further than its header can claim: zeros
// are an empty Level 4 matrix, "y\n" no matrix at all, a P5 header followed
// by zeros its nine samples; a stream whose header claims nothing is
// refused past the stream bound instead of taking all memory.
TEST_F(StreamsTest, EndlessStreamsEndAtTheirHeadersClaim) {
    run_result r = in_dir("timeout 10 " + zeb() + " - o.stl < /dev/zero");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "zeb: - holds no samples; a mesh needs at least one\n");
    r = in_dir("yes | timeout 10 " + zeb() + " - o.stl");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "Unsupported file format type\n: type 175704697 is not a Level 4 matrix of doubles or singles\n");
    r = in_dir("{ printf 'P5 3 3 255\\n'; cat /dev/zero; } | timeout 10 " + zeb() + " - o.raw 1 2 1 2 2");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(read_file(path("o.raw")).substr(0, 4), "ZEB\n");
    r = in_dir("timeout 10 " + fieldconv() + " /dev/zero o.mat");
    EXPECT_EQ(r.status, 0) << "an empty matrix, not a timeout: " << r.err;
#ifndef ZEB_SANITIZED
    // A P2 raster has no length: it is read up to the bound, 2 GiB.
    r = in_dir("{ printf 'P2 3 3 255\\n'; yes 1; } | timeout 60 " + zeb() + " - o.raw");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err,
              "Could not read -: a stream is read into memory up to 2147483648 bytes, and this one holds more; "
              "save it to a file first\n");
#endif
}

// A field typed at a terminal ends at the first Ctrl-D after its last line,
// as cat's input does.
TEST_F(StreamsTest, ATerminalsInputEndsAtOneEndOfFile) {
    int terminal = -1;
    const pid_t child = forkpty(&terminal, nullptr, nullptr, nullptr);
    ASSERT_GE(child, 0);
    if (child == 0) {
        execl(zeb_command().c_str(), "zeb", "-", path("o.raw").c_str(), "1", "2", "1", "2", "2", nullptr);
        _exit(127);
    }
    const std::string typed = "P2 2 2 255\n0 255\n255 0\n\x04";
    ASSERT_EQ(write(terminal, typed.data(), typed.size()), static_cast<ssize_t>(typed.size()));
    int status = -1;
    for (int wait_ms = 0; wait_ms < 5000 && waitpid(child, &status, WNOHANG) == 0; wait_ms += 10) usleep(10000);
    if (status == -1) {
        kill(child, SIGKILL);
        waitpid(child, &status, 0);
        ADD_FAILURE() << "zeb still waited for input after one Ctrl-D";
    }
    close(terminal);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_TRUE(file_exists(path("o.raw")));
}

// Both streams to one file keep the lines in the order they were said; a
// quiet run whose mesh goes to standard output and fails puts nothing
// there, its held lines going to standard error after the failure.
TEST_F(StreamsTest, LinesKeepTheirOrderAndDataStaysClean) {
    run_result r = in_dir(zeb() + " topo.pgm s.stl 0 2 1 6 2 > both.txt 2>&1");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(read_file(path("both.txt")),
              "topo.pgm->s.stl radius(0..2) height 1 vertices(6x2)\n6 elements read.\ntopo.pgm: [3 x 2] \n"
              "zeb: a closed solid needs every radius above 0; the smallest is 0\n");
    r = in_dir(zeb() + " --quiet --format stl topo.pgm - 0 2 1 6 2");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "") << "no echo line in the data";
    EXPECT_EQ(r.err,
              "zeb: a closed solid needs every radius above 0; the smallest is 0\n"
              "topo.pgm->- radius(0..2) height 1 vertices(6x2)\n6 elements read.\ntopo.pgm: [3 x 2] \n");
}

// Outputs that cannot be written are refused before the input is read; a
// regular file the shell has partly read is read from where it stands.
TEST_F(StreamsTest, RefusalsComeFirstAndPartReadFilesGoOn) {
    run_result r = in_dir(zeb() + " topo.pgm missing/m.stl 1 2 1 6 2");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "Could not open output file : No such file or directory\n");
    EXPECT_EQ(r.out.find("elements read"), std::string::npos);
    write_file(path("other.txt"), "read only here");
    r = in_dir(zeb() + " topo.pgm /dev/fd/3 1 2 1 6 2 3< other.txt");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "Could not open output file : Bad file descriptor\n");
    EXPECT_EQ(r.out.find("elements read"), std::string::npos);
    write_file(path("lines.txt"), std::string("a first line the shell reads\n") + "P2 2 1 255 0 255\n");
    r = in_dir("{ read -r line; " + zeb() + " - m.raw 1 2 1 1 1; } < lines.txt");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("-: [2 x 1] "), std::string::npos) << r.out;
}
