// The zeb command as a user runs it: statuses, both output streams, files.
#include <cmath>
#include <filesystem>
#include <sstream>

#include "driver/driver.h"
#include "fieldio/fieldio.h"
#include "fieldio/formats.h"
#include "mesh/mesh_readers.h"
#include "support.h"

namespace {

// The usage text's first lines, which scripts may know, then what the
// later formats and options added.
const std::string historic_usage =
    "zeb: An HF -> Cylindrical HF converter v0.1b\n"
    "Usage: zeb <infile> <outfile> <rad1> <rad2> <height> <n_circum> <n_high>\n"
    "  Available input formats: PGM|MAT|GIF|POT|TGA, output RAW or INC triangles.\n"
    "  Determines filetype based on extension, eg:  zeb file1.tga file1.inc\n"
    "  POT,TGA are 16-bit formats, MAT is Matlab floating point format.\n"
    "  rad1 and rad2 are minimum and maximum radii of resulting bumpy cylinder\n"
    "  height is height of cylinder, which starts at z=0 and extends to z=height\n"
    "  n_circum and n_high are vertices in circumferential and vertical directions\n";

// The options the usage text lists, each with the argument it takes.
const char* const listed_options[] = {
    "--bore R",        "--upright", "--no-wrap",    "--smooth",  "--mesh2",    "--format K",      "--range LO:HI",
    "--normalise",     "--invert",  "--per-sample", "--arc DEG", "--var NAME", "--square",        "--threads N",
    "--quiet",         "--help",    "--version",    "--uv",      "--normals",  "--texture IMAGE", "--preview FILE.png",
    "--preview-size N"};

// Checks what the usage text says rather than a copy of it: the historic
// lines first, then every option on a line of its own, once, with its
// argument, and the standard-stream names.
void expect_usage(const std::string& text, const std::string& context) {
    // Calling rfind with start position 0 can match at the very beginning and nowhere else, so
    // this is a starts-with test. The historic lines must come first, but other text may follow
    // them.
    EXPECT_EQ(text.rfind(historic_usage, 0), 0u) << context;
    for (const char* option : listed_options) {
        // The line break and two spaces pin the option to the start of its own line, and the
        // trailing space ends the match after the argument. A mention of --bore R inside another
        // option's description therefore doesn't count as its entry.
        const std::string line_start = std::string("\n  ") + option + " ";
        const std::size_t at = text.find(line_start);
        EXPECT_NE(at, std::string::npos) << option << context;
        // The second search starts one past the first hit, so it finds a duplicate entry if there
        // is one. When the option is absent, at is npos and at + 1 wraps to 0. The search then
        // covers the whole text again, finds nothing, and the missing option is reported once by
        // the check above.
        EXPECT_EQ(text.find(line_start, at + 1), std::string::npos) << option << context;
    }
    EXPECT_NE(text.find("\"-\" as <infile> reads standard input"), std::string::npos) << context;
    EXPECT_EQ(text.back(), '\n') << context;
}

// Two mirrored rows of three samples, with extremes 0 and 255, so radii run over the full range
// from rad1 to rad2. Many expected texts depend on this shape: "6 elements read." and "[3 x 2]"
// both come from it.
const char* const small_pgm = "P2\n# test\n3 2\n255\n0 128 255 255 128 0\n";

class ZebCommand : public scratch_test {
protected:
    void SetUp() override {
        scratch_test::SetUp();
        write_file(path("topo.pgm"), small_pgm);
    }
    // Runs zeb inside the scratch folder with the given arguments.
    run_result zeb(const std::string& arguments, const std::string& folder = "") {
        return run_command("cd " + quote(folder.empty() ? dir_ : path(folder)) + " && " + quote(zeb_command()) + " " +
                           arguments);
    }
    std::string first_line(const std::string& name) {
        const std::string text = read_file(path(name));
        return text.substr(0, text.find('\n'));
    }
};

std::size_t line_count(const std::string& text) {
    return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
}

}  // namespace

TEST_F(ZebCommand, WrongArgumentCountsPrintOnlyTheUsage) {
    // These are 0, 1, 8 and 9 arguments, just outside and well outside the accepted two names plus
    // up to five numbers.
    for (const char* arguments : {"", "topo.pgm", "topo.pgm out.inc 1 2 3 4 5 6", "a b c d e f g h i"}) {
        const run_result r = zeb(arguments);
        EXPECT_EQ(r.status, 1) << arguments;
        // A usage error goes to standard error alone, so a script that captures standard output
        // gets nothing. A requested --help uses standard output instead.
        EXPECT_EQ(r.out, "") << arguments;
        expect_usage(r.err, arguments);
    }
}

TEST_F(ZebCommand, CompleteRunWithDefaults) {
    const run_result r = zeb("topo.pgm topo.inc");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    // With only the two names given, the echo line shows the defaults: radii 1 and 2, height 1 and
    // 10 x 10 cells. Comparing the whole text also fixes the order: echo, element count, size,
    // then progress.
    EXPECT_EQ(r.out,
              "topo.pgm->topo.inc radius(1..2) height 1 vertices(10x10)\n"
              "6 elements read.\n"
              "topo.pgm: [3 x 2] \n"
              "Generating POV .inc triangle file...\n");
    // One header line, then two triangles for each of the 10 x 10 cells: 1 + 2 * 10 * 10 = 201.
    EXPECT_EQ(line_count(read_file(path("topo.inc"))), 201u);
}

TEST_F(ZebCommand, NumbersParseLikeStrtod) {
    struct {
        const char* arguments;
        const char* echo;
    } cases[] = {
        {"topo.pgm m.raw x 2.5cm 3 7.9 -3.7", "topo.pgm->m.raw radius(0..2.5) height 3 vertices(7x-3)\n"},
        {"topo.pgm m.raw 0.5 0.25", "topo.pgm->m.raw radius(0.5..0.25) height 1 vertices(10x10)\n"},
        {"topo.pgm m.raw 1 2 1 12.9", "topo.pgm->m.raw radius(1..2) height 1 vertices(12x10)\n"},
        {"topo.pgm m.raw 1234.5 2 1e-3 1e3", "topo.pgm->m.raw radius(1.23e+03..2) height 0.001 vertices(1000x10)\n"},
    };
    for (const auto& c : cases) {
        const run_result r = zeb(c.arguments);
        EXPECT_EQ(r.status, 0) << c.arguments << r.err;
        EXPECT_EQ(r.out.substr(0, r.out.find('\n') + 1), c.echo);
    }
}

TEST_F(ZebCommand, UnusableNumbersAreRefusedBeforeAnythingIsWritten) {
    struct {
        const char* arguments;
        const char* message;
    } cases[] = {
        {"topo.pgm m.raw 1e999", "zeb: rad1 must be a finite number, not 1e999\n"},
        {"topo.pgm m.raw 1 nan", "zeb: rad2 must be a finite number, not nan\n"},
        {"topo.pgm m.raw 1 2 -inf", "zeb: height must be a finite number, not -inf\n"},
        {"topo.pgm m.raw 1 2 1 nan", "zeb: n_circum must be a number from -2147483648 to 2147483647, not nan\n"},
        {"topo.pgm m.raw 1 2 1 10 3e9", "zeb: n_high must be a number from -2147483648 to 2147483647, not 3e9\n"},
    };
    for (const auto& c : cases) {
        const run_result r = zeb(c.arguments);
        EXPECT_EQ(r.status, 1) << c.arguments;
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, c.message);
        EXPECT_FALSE(file_exists(path("m.raw")));
    }
}

TEST_F(ZebCommand, InputExtensionPicksTheTypeAndUnknownOnesWarn) {
    write_file(path("a.b"), small_pgm);
    write_file(path("topo.PGM"), small_pgm);
    write_file(path("topo.oct"), small_pgm);  // a known extension without a reader of its own
    write_file(path("topo.gif"), small_pgm);  // a PGM under a GIF name: content decides
    // Input extensions are matched with their exact case, so PGM in capitals is as unknown as .b.
    // The warning doesn't stop the run: the file is still recognised by its content and the status
    // stays 0.
    for (const char* name : {"a.b", "topo.PGM"}) {
        const run_result r = zeb(std::string(name) + " m.raw");
        EXPECT_EQ(r.status, 0) << name;
        EXPECT_EQ(r.err, "Warning: " + std::string(name) + " has a missing or unknown file extension\n");
    }
    // A known extension gives no warning even when it doesn't describe the content, since both
    // files really hold PGM data.
    for (const char* name : {"topo.oct", "topo.gif"}) {
        const run_result r = zeb(std::string(name) + " m.raw");
        EXPECT_EQ(r.status, 0) << name;
        EXPECT_EQ(r.err, "") << name;
    }
}

TEST_F(ZebCommand, OutputKindFollowsTheExactRawExtension) {
    struct {
        const char* name;
        const char* header;
        const char* progress;
    } cases[] = {
        {"mesh.raw", "ZEB", "Generating raw triangle file..."},
        {"mesh.RAW", "/* Include file for POV-Ray : cylinder from heightfield */",
         "Generating POV .inc triangle file..."},
        {"mesh.raw.inc", "/* Include file for POV-Ray : cylinder from heightfield */",
         "Generating POV .inc triangle file..."},
        {"raw", "/* Include file for POV-Ray : cylinder from heightfield */", "Generating POV .inc triangle file..."},
    };
    for (const auto& c : cases) {
        const run_result r = zeb(std::string("topo.pgm ") + c.name + " 1 2 1 3 2");
        EXPECT_EQ(r.status, 0);
        EXPECT_NE(r.out.find(std::string(c.progress) + "\n"), std::string::npos) << c.name;
        EXPECT_EQ(first_line(c.name), c.header) << c.name;
        EXPECT_EQ(line_count(read_file(path(c.name))), 13u);
    }
}

TEST_F(ZebCommand, CountsBelowOneWriteTheHeaderAlone) {
    // Zero and negative counts are valid for the triangle files and mean no cells. Either count
    // alone is enough to empty the mesh.
    for (const char* counts : {"0 10", "-3 10", "10 0"}) {
        const run_result r = zeb(std::string("topo.pgm m.raw 1 2 1 ") + counts);
        EXPECT_EQ(r.status, 0) << counts;
        EXPECT_EQ(read_file(path("m.raw")), "ZEB\n") << counts;
    }
}

TEST_F(ZebCommand, EmptyHeightfieldNeedsNoCellsOrIsRefused) {
    // A well-formed header with zero columns and four rows, so loading succeeds with no samples.
    // Any refusal has to come from the later mesh step.
    write_file(path("empty.pgm"), "P5\n0 4\n255\n");
    run_result r = zeb("empty.pgm m.raw");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "empty.pgm->m.raw radius(1..2) height 1 vertices(10x10)\n0 elements read.\nempty.pgm: [0 x 4] \n");
    EXPECT_EQ(r.err, "zeb: empty.pgm holds no samples; a mesh needs at least one\n");
    EXPECT_FALSE(file_exists(path("m.raw")));

    // With n_circum at 0 no cell needs a sample, so the same empty field is accepted and the
    // header is written alone.
    r = zeb("empty.pgm m.raw 1 2 1 0 5");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(read_file(path("m.raw")), "ZEB\n");
}

TEST_F(ZebCommand, LoadFailuresEndTheRunWithTheirStatus) {
    write_file(path("short.tga"), std::string(18, '\0')
                                          .replace(2, 1, 1, '\x02')
                                          .replace(12, 1, 1, '\x02')
                                          .replace(14, 1, 1, '\x02')
                                          .replace(16, 2, "\x18\x20") +
                                      "abc");
    run_result r = zeb("short.tga m.raw");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "Read error, short.tga file appears truncated.\n");
    EXPECT_EQ(r.out, "short.tga->m.raw radius(1..2) height 1 vertices(10x10)\n");
    EXPECT_FALSE(file_exists(path("m.raw")));

    r = zeb("absent.pgm m.raw");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "Could not open input file : No such file or directory\n");
}

TEST_F(ZebCommand, OutputThatCannotBeWritten) {
    run_result r = zeb("topo.pgm /dev/full");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "Could not write output file : No space left on device\n");
    r = zeb("topo.pgm missing/m.raw");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "Could not open output file : No such file or directory\n");
    // A regular file past the file-size limit, whether the write that
    // fails is the file's only one or one of many part-way through.
    for (const char* cells : {"4 3", "600 600"}) {
        r = run_command("cd " + quote(dir_) + " && ulimit -f 1 && " + quote(zeb_command()) +
                        " --quiet topo.pgm m.stl 1 2 1 " + cells);
        EXPECT_EQ(r.status, 1) << cells;
        EXPECT_EQ(r.err, "Could not write output file : File too large\n") << cells;
        EXPECT_FALSE(file_exists(path("m.stl"))) << cells;
    }
}

TEST_F(ZebCommand, NamesOfAnyLength) {
    // Paths far beyond 159 characters, through folders of 200-character names.
    const std::string folder = std::string(200, 'd') + "/" + std::string(200, 'e');
    // Each component stays below the usual 255-byte limit for a single name, while the whole
    // relative path comes to 606 characters. A failure would therefore come from the program's
    // handling of long paths, not from the file system.
    std::filesystem::create_directories(path(folder));
    const std::string in_name = folder + "/" + std::string(200, 'n') + ".pgm";
    const std::string out_name = folder + "/" + std::string(200, 'o') + ".raw";
    write_file(path(in_name), small_pgm);
    const run_result r = zeb(in_name + " " + out_name + " 1 2 1 2 2");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out.substr(0, r.out.find('\n')), in_name + "->" + out_name + " radius(1..2) height 1 vertices(2x2)");
    EXPECT_EQ(line_count(read_file(path(out_name))), 9u);
}

TEST_F(ZebCommand, GifUnderAnUpperCaseNameLoadsByContent) {
    // The GIF is made with the project's own writer, run under capture so that anything it prints
    // stays out of the test's output.
    capture([&] { return write_gif_field({0.0f, 1.0f, 0.5f, 0.25f}, 2, 2, path("TOPO.GIF").c_str()); });
    const run_result r = zeb("TOPO.GIF m.raw 1 2 1 2 2");
    EXPECT_EQ(r.status, 0) << r.err;
    // The capitals make the extension unknown, so the warning appears, yet the 2 x 2 size on
    // standard output shows that the GIF was decoded.
    EXPECT_EQ(r.err, "Warning: TOPO.GIF has a missing or unknown file extension\n");
    EXPECT_NE(r.out.find("TOPO.GIF: [2 x 2] \n"), std::string::npos);
}

TEST(DumpHeightfield, PrintsEveryRow) {
    const heightfield field = {0.0f, 0.5f, 1.0f, 0.125f, 0.333f, 2.0f};
    const call_result r = capture([&] {
        dump_heightfield(field, 3, 2);
        return 0;
    });
    // The six values are laid out as two rows of three. 0.125 lies exactly halfway between 0.12
    // and 0.13 and is exact in binary, so round-half-to-even prints 0.12.
    EXPECT_EQ(r.out, "Heightfield array: 3x2\n0: 0.00 0.50 1.00\n1: 0.12 0.33 2.00\n");
}

TEST_F(ZebCommand, SolidKindsByNameInAnyCase) {
    struct {
        const char* name;
        const char* progress;
        std::string starts;
    } cases[] = {
        {"pin.stl", "Generating binary STL file...", "Binary STL"},
        {"pin.STL", "Generating binary STL file...", "Binary STL"},
        {"pin.obj", "Generating OBJ file...", "# Bumpy"},
        {"pin.Ply", "Generating PLY file...", "ply\n"},
    };
    for (const auto& c : cases) {
        const run_result r = zeb(std::string("topo.pgm ") + c.name + " 1 2 1 6 3");
        EXPECT_EQ(r.status, 0) << c.name << r.err;
        EXPECT_EQ(r.err, "") << c.name;
        EXPECT_EQ(r.out, "topo.pgm->" + std::string(c.name) +
                             " radius(1..2) height 1 vertices(6x3)\n6 elements read.\n"
                             "topo.pgm: [3 x 2] \n" +
                             c.progress + "\n");
        EXPECT_EQ(read_file(path(c.name)).substr(0, c.starts.size()), c.starts) << c.name;
    }
}

TEST_F(ZebCommand, SolidsThatEncloseNoVolumeAreRefusedWithoutAFile) {
    struct {
        const char* arguments;
        const char* message;
    } cases[] = {
        {"topo.pgm s.stl 1 2 1 2 3", "zeb: a closed solid needs n_circum of at least 3 and n_high of at least 1\n"},
        {"topo.pgm s.obj 1 2 1 5 0", "zeb: a closed solid needs n_circum of at least 3 and n_high of at least 1\n"},
        {"topo.pgm s.ply 0 2 1 5 5", "zeb: a closed solid needs every radius above 0; the smallest is 0\n"},
        {"--bore 1.2 topo.pgm s.stl 1 2 1 6 2",
         "zeb: a closed solid needs every radius above 1.2; the smallest is 1\n"},
    };
    for (const auto& c : cases) {
        const run_result r = zeb(c.arguments);
        EXPECT_EQ(r.status, 1) << c.arguments;
        EXPECT_EQ(r.err, c.message) << c.arguments;
        EXPECT_NE(r.out.find("topo.pgm: [3 x 2] \n"), std::string::npos) << c.arguments;
        EXPECT_EQ(r.out.find("Generating"), std::string::npos) << c.arguments;
        EXPECT_FALSE(file_exists(path("s.stl")) || file_exists(path("s.obj")) || file_exists(path("s.ply")));
    }
    // The triangle files keep taking such meshes.
    EXPECT_EQ(zeb("topo.pgm s.raw 0 2 1 2 3").status, 0);
}

TEST_F(ZebCommand, HelpVersionAndOptionErrors) {
    run_result r = zeb("--help");
    EXPECT_EQ(r.status, 0);
    expect_usage(r.out, "--help");
    const std::string usage = r.out;
    EXPECT_EQ(r.err, "");
    // After the historic lines, the help names every format read and says
    // what the counts count.
    for (const char* named :
         {"PGM", "GIF", "POT", "Targa", "Level 4", "version 5", "PNG", "JPEG", "TIFF", "count mesh cells"})
        EXPECT_NE(usage.find(named, historic_usage.size()), std::string::npos) << named;
    r = zeb("--version");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "zeb " ZEB_VERSION "\n");

    struct {
        const char* arguments;
        const char* message;
    } cases[] = {
        {"--frobnicate topo.pgm m.stl", "zeb: unknown option --frobnicate\n"},
        {"--bore", "zeb: --bore needs a value\n"},
        {"--bore x topo.pgm m.stl", "zeb: --bore needs a number, not x\n"},
        {"--bore 2cm topo.pgm m.stl", "zeb: --bore needs a number, not 2cm\n"},
        {"--bore=-1 topo.pgm m.stl", "zeb: --bore needs a radius above 0, not -1\n"},
        {"--bore 0 topo.pgm m.stl", "zeb: --bore needs a radius above 0, not 0\n"},
        {"--threads 0 topo.pgm m.raw", "zeb: --threads needs a whole number from 1 to 256, not 0\n"},
        {"--threads=2.5 topo.pgm m.raw", "zeb: --threads needs a whole number from 1 to 256, not 2.5\n"},
        {"--threads", "zeb: --threads needs a value\n"},
        {"topo.pgm m.stl --bore", "zeb: --bore needs a value\n"},
        {"--format", "zeb: --format needs a value\n"},
        {"--format=pov topo.pgm m.raw",
         "zeb: --format needs one of raw, inc, mesh2, stl, obj, ply, glb, gltf, not pov\n"},
    };
    for (const auto& c : cases) {
        r = zeb(c.arguments);
        EXPECT_EQ(r.status, 1) << c.arguments;
        EXPECT_EQ(r.out, "") << c.arguments;
        EXPECT_EQ(r.err, std::string(c.message) + usage) << c.arguments;
    }
    for (const char* name : {"m.raw", "m.inc"}) {
        r = zeb(std::string("--bore 0.5 topo.pgm ") + name);
        EXPECT_EQ(r.status, 1) << name;
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, "zeb: --bore needs an STL, OBJ, PLY or glTF output\n");
        EXPECT_FALSE(file_exists(path(name)));
    }
}

TEST_F(ZebCommand, QuietRunsPrintNothingUnlessTheyFail) {
    run_result r = zeb("--quiet --bore=0.5 topo.pgm pin.stl 1 2 3 8 4");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out + r.err, "");
    // A binary STL has an 80-byte header, a 4-byte count and 50 bytes per triangle. The outer wall
    // takes 2 * 8 * 4 = 64 triangles. The bore adds 6 * 8 = 48: 16 for its wall and 32 for the two
    // ring-shaped ends. That makes 84 + 50 * 112 = 5684 bytes.
    EXPECT_EQ(read_file(path("pin.stl")).size(), 84u + 50u * (2 * 8 * 4 + 6 * 8));

    // A failure keeps the console output that led to it.
    r = zeb("--quiet absent.pgm m.raw");
    EXPECT_EQ(r.status, 1);
    // --quiet holds the console lines back and releases them when the run fails, so the echo line
    // still shows which run went wrong.
    EXPECT_EQ(r.out, "absent.pgm->m.raw radius(1..2) height 1 vertices(10x10)\n");
    EXPECT_EQ(r.err, "Could not open input file : No such file or directory\n");

    // The mesh may still go to standard output.
    r = zeb("--quiet topo.pgm /dev/stdout 1 2 1 1 1");
    EXPECT_EQ(r.status, 0);
    // The output starts directly with the include file's opening comment. An echo line in front
    // would corrupt the mesh for whatever reads the stream.
    EXPECT_EQ(r.out.substr(0, 4), "/* I");
}

TEST_F(ZebCommand, DoubleDashEndsTheOptions) {
    write_file(path("--odd.pgm"), small_pgm);
    run_result r = zeb("-- --odd.pgm m.raw 1 2 1 2 2");
    EXPECT_EQ(r.status, 0) << r.err;
    // The first ten characters are the nine of the file name and the start of the arrow, enough to
    // show that --odd.pgm was taken as a name.
    EXPECT_EQ(r.out.substr(0, 10), "--odd.pgm-");
    // Options may follow the names; after "--" an argument is a number.
    r = zeb("topo.pgm m.raw -- --bore");
    EXPECT_EQ(r.status, 0) << r.err;
    // After the double dash, --bore is the third positional argument, rad1. It has no leading
    // number, so it counts as 0 and the echo shows radius(0..2).
    EXPECT_EQ(r.out.substr(0, r.out.find('\n')), "topo.pgm->m.raw radius(0..2) height 1 vertices(10x10)");
}

TEST_F(ZebCommand, SamplingOptionsWorkForEveryKindAndMesh2OnlyForPovRay) {
    for (const char* name : {"m.raw", "m.inc", "m.stl", "m.obj", "m.ply"}) {
        const run_result r = zeb(std::string("--upright --no-wrap --smooth topo.pgm ") + name + " 1 2 1 6 4");
        EXPECT_EQ(r.status, 0) << name << r.err;
        EXPECT_EQ(r.err, "") << name;
    }
    run_result r = zeb("--mesh2 --smooth topo.pgm m.inc 1 2 1 6 4");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("Generating POV mesh2 file...\n"), std::string::npos);
    // The header comment is 58 characters plus its line break, so offset 59 means the declaration
    // begins on the second line with nothing in between.
    EXPECT_EQ(read_file(path("m.inc")).find("#declare Zeb_Mesh = mesh2 {\n"), 59u);

    for (const char* name : {"n.raw", "n.stl"}) {
        r = zeb(std::string("--mesh2 topo.pgm ") + name);
        EXPECT_EQ(r.status, 1) << name;
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, std::string("zeb: --mesh2 needs a POV-Ray output, not ") + name + "\n");
        EXPECT_FALSE(file_exists(path(name)));
    }
    // The raw format accepts a count of 0 and writes a bare header, but a mesh2 object with no
    // faces is refused and no file is created.
    r = zeb("--mesh2 topo.pgm n.inc 1 2 1 0 4");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "zeb: a mesh2 object needs n_circum and n_high of at least 1\n");
    EXPECT_FALSE(file_exists(path("n.inc")));
}

TEST_F(ZebCommand, ProgressOnlyOnATerminal) {
    // 4,004,000 triangles: enough for the progress line, which a run whose
    // standard error is not a terminal never shows.
    run_result r = zeb("--threads 4 topo.pgm big.raw 1 2 1 2000 1001");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    // script runs the command on a pseudo-terminal and copies what appears there to its own
    // standard output, so the progress line ends up in r.out. The inner redirection leaves
    // standard error as the only stream on that terminal. The -e option passes on zeb's exit
    // status. The command is quoted twice because two shells parse it.
    r = run_command("cd " + quote(dir_) + " && script -qec " +
                    quote(quote(zeb_command()) + " topo.pgm big.raw 1 2 1 2000 1001 >/dev/null") + " /dev/null");
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.out.find("MB written"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("%"), std::string::npos);
    // A carriage return followed by the erase-to-end-of-line sequence, so no remnant of the
    // progress text stays on the terminal.
    EXPECT_NE(r.out.find("\r\033[K"), std::string::npos) << "the line is cleared at the end";
}

// Solids need a height, and no kind gets coordinates that overflow: each
// refused before the input is read (no echo line) when the numbers alone
// show it, after reading when the samples do.
TEST_F(ZebCommand, GeometryThatCannotExistIsRefused) {
    write_file(path("tiny.pgm"), "P2\n2 2\n1e-320\n1 2 3 4\n");  // samples of 1 / 1e-320: infinite
    const std::string height = "zeb: a solid needs a height above 0, not ";
    const std::string radii = "zeb: these radii give coordinates beyond what the output can hold\n";
    const std::string rings = "zeb: this height and ring count give coordinates beyond what the output can hold\n";
    const std::string infinite =
        "zeb: these radii and samples give a vertex inf from the axis, beyond what the output can hold\n";
    struct {
        const char* arguments;
        bool read;  // the echo line was printed: the refusal came after reading
        std::string err;
    } cases[] = {
        {"topo.pgm m.stl 1 2 0", false, height + "0\n"},
        {"topo.pgm m.obj 1 2 -3 4 4", false, height + "-3\n"},
        {"--bore 0.5 topo.pgm m.ply 1 2 -0.0", false, height + "-0.0\n"},
        {"topo.pgm m.stl 1e308 1e308 1e308 10 10", false, radii},  // beyond a float
        {"topo.pgm m.obj 1e308 1e308 1e308 10 10", false, rings},
        {"topo.pgm m.raw -1e308 1e308", false, radii},
        {"topo.pgm m.inc 1 2 1e308 1 10", false, rings},
        {"tiny.pgm m.stl 1 2 1 4 4", true, infinite},
        {"--mesh2 tiny.pgm m.inc 1 2 1 4 4", true, infinite},
    };
    for (const auto& c : cases) {
        const run_result r = zeb(c.arguments);
        EXPECT_EQ(r.status, 1) << c.arguments;
        EXPECT_EQ(r.err, c.err) << c.arguments;
        EXPECT_EQ(r.out.empty(), !c.read) << c.arguments << r.out;
        for (const char* name : {"m.stl", "m.obj", "m.ply", "m.raw", "m.inc"})
            EXPECT_FALSE(file_exists(path(name))) << c.arguments;
    }
    // The triangle files keep what infinite samples give them, as before,
    // and a flat solid is still no solid.
    for (const char* arguments : {"tiny.pgm m.raw 1 2 1 4 4", "tiny.pgm m.inc 1 2 1 4 4", "topo.pgm m.raw 1 2 0"})
        EXPECT_EQ(zeb(arguments).status, 0) << arguments;
}

// Where no system call failed, a message says what is wrong instead of a
// stale system text; names and values print with control characters
// escaped, and compared values with the digits that tell them apart.
TEST_F(ZebCommand, MessagesSayWhatIsWrong) {
    write_file(path("one.pgm"), "P");
    // Level 4 headers: type, rows, columns, imaginary flag, name length.
    write_file(path("type11.mat"), le32(11) + le32(1) + le32(1) + le32(0) + le32(1) + std::string(9, '\0'));
    write_file(path("cut.mat"), le32(0) + le32(1));
    write_file(path("negative.mat"), le32(0) + le32(static_cast<std::uint32_t>(-2)) + le32(3) + le32(0) + le32(1));
    const std::string unknown = "Warning: /dev/null has a missing or unknown file extension\n";
    struct {
        std::string arguments;
        std::string err;
    } cases[] = {
        {"/dev/null m.raw", unknown + "Could not read file: the file is empty\n"},
        {"one.pgm m.raw", "Could not read file: the file ends after one byte\n"},
        {"type11.mat m.raw", "Unsupported file format type\n: type 11 is not a Level 4 matrix of doubles or singles\n"},
        {"cut.mat m.raw", "Problem reading matlab file header.\n: the file ends inside the 20-byte header\n"},
        {"negative.mat m.raw",
         "Negative matrix size in matlab file header.\n: the header claims -2 rows and 3 columns\n"},
        {"--bore 0.1 topo.pgm s.stl 0.09999999999999999 2",
         "zeb: a closed solid needs every radius above 0.1; the smallest is 0.09999999999999999\n"},
        {"topo.pgm m.raw \"$(printf 'inf\\033[2J')\"", "zeb: rad1 must be a finite number, not inf\\x1b[2J\n"},
    };
    for (const auto& c : cases) {
        const run_result r = zeb(c.arguments);
        EXPECT_EQ(r.status, 1) << c.arguments;
        EXPECT_EQ(r.err, c.err) << c.arguments;
    }
    run_result r = zeb("\"$(printf -- '--x\\a')\"");
    EXPECT_EQ(r.err.substr(0, r.err.find('\n') + 1), "zeb: unknown option --x\\x07\n");
    // The echo line shows the name with its escape and line break escaped.
    r = zeb("topo.pgm \"$(printf 'a\\033b\\nc.raw')\" 1 2 1 2 2");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out.substr(0, r.out.find('\n') + 1),
              "topo.pgm->a\\x1bb\\x0ac.raw radius(1..2) height 1 vertices(2x2)\n");
    EXPECT_TRUE(
        file_exists(path("a\x1b"
                         "b\nc.raw")))
        << "the file itself has its real name";
}

namespace {

// The distance from the axis of every vertex of an OBJ, in file order.
std::vector<double> obj_radii(const std::string& text) {
    std::vector<double> radii;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        // The space after v keeps out the vn and vt lines, which hold normals and texture
        // coordinates.
        if (line.rfind("v ", 0) != 0) continue;
        std::istringstream v(line.substr(2));
        double x, y, z;
        v >> x >> y >> z;
        // The cylinder stands along z, so the distance from its axis depends on x and y alone.
        radii.push_back(std::hypot(x, y));
    }
    return radii;
}

}  // namespace

// Each value option against the radii worked out here: rad1 + (rad2 -
// rad1) * s' for the mapped sample s' of each grid vertex (3 columns, the
// two rows on the two rings with --no-wrap; the two centres last).
TEST_F(ZebCommand, ValueOptionsMapSamplesBeforeSampling) {
    write_file(path("mid.pgm"), "P2\n3 2\n255\n51 102 153 153 102 51\n");  // 0.2, 0.4, 0.6 as floats
    const auto s = [](int v) { return static_cast<double>(static_cast<float>(v / 255.0)); };
    const double stored[3][2] = {{s(51), s(153)}, {s(102), s(102)}, {s(153), s(51)}};  // [column][row]
    const double low = s(51), high = s(153);
    struct {
        const char* options;
        double (*map)(double, double, double);
    } cases[] = {
        {"", [](double v, double, double) { return v; }},
        {"--invert", [](double v, double, double) { return 1 - v; }},
        {"--range 0.25:0.75", [](double v, double, double) { return (v - 0.25) / 0.5; }},
        {"--range=1:0", [](double v, double, double) { return (v - 1) / -1.0; }},
        {"--normalise", [](double v, double lo, double hi) { return (v - lo) / (hi - lo); }},
        {"--invert --normalize", [](double v, double lo, double hi) { return 1 - (v - lo) / (hi - lo); }},
    };
    for (const auto& c : cases) {
        const run_result r = zeb(std::string(c.options) + " --no-wrap mid.pgm m.obj 1 3 1 3 1");
        ASSERT_EQ(r.status, 0) << c.options << r.err;
        const std::vector<double> radii = obj_radii(read_file(path("m.obj")));
        ASSERT_EQ(radii.size(), 8u) << c.options;
        for (int m = 0; m < 3; ++m)
            for (int k = 0; k < 2; ++k) {
                // Samples are floats: the mapped value is rounded to one.
                const double mapped = static_cast<float>(c.map(stored[m][k], low, high));
                // The OBJ holds float32 coordinates.
                EXPECT_NEAR(radii[static_cast<std::size_t>(m * 2 + k)], 1 + 2 * mapped, 1e-6)
                    << c.options << " " << m << "," << k;
            }
    }
    const run_result r = zeb("--normalise mid.pgm m.raw");
    EXPECT_NE(r.out.find("mid.pgm: values 0.2..0.6 mapped onto 0..1\n"), std::string::npos) << r.out;
    const run_result both = zeb("--range 0:1 --normalise mid.pgm m.raw");
    EXPECT_EQ(both.status, 1);
    EXPECT_EQ(both.err.substr(0, both.err.find('\n') + 1), "zeb: --range and --normalise cannot be used together\n");
    for (const char* bad : {"--range 1:1", "--range 1", "--range a:2", "--range 0:inf", "--range=:1"}) {
        const run_result refused = zeb(std::string(bad) + " mid.pgm m.raw");
        EXPECT_EQ(refused.status, 1) << bad;
        EXPECT_EQ(refused.err.rfind("zeb: --range needs LO:HI, two different finite numbers, not ", 0), 0u)
            << bad << refused.err;
    }
}

// Sizes from the picture, unless the numbers are given; the echo line, after
// the reader's, shows the values used. --square: 2 pi (rad1 + rad2) / 2 *
// n_high / n_circum.
TEST_F(ZebCommand, SizesFromThePicture) {
    // The picture gives one cell per sample, 3 x 2. With --no-wrap the two rows sit on the bottom
    // and top rings, leaving one layer between them. A number given on the command line wins over
    // the picture: 7 replaces the 3 columns, and height 5 is kept despite --square.
    struct {
        const char* arguments;
        const char* echo;
    } cases[] = {
        {"--per-sample topo.pgm m.raw", "topo.pgm->m.raw radius(1..2) height 1 vertices(3x2)"},
        {"--per-sample --no-wrap topo.pgm m.raw", "topo.pgm->m.raw radius(1..2) height 1 vertices(3x1)"},
        {"--per-sample topo.pgm m.raw 1 2 1 7", "topo.pgm->m.raw radius(1..2) height 1 vertices(7x2)"},
        {"--square topo.pgm m.raw 1 3 5 8 4", "topo.pgm->m.raw radius(1..3) height 5 vertices(8x4)"},
    };
    for (const auto& c : cases) {
        const run_result r = zeb(c.arguments);
        EXPECT_EQ(r.status, 0) << c.arguments << r.err;
        // The echo can't be expected on the first line here, since the sizes are known only after
        // reading, so it is searched for by its opening text.
        const std::size_t echo = r.out.find("topo.pgm->");
        ASSERT_NE(echo, std::string::npos) << c.arguments;
        EXPECT_EQ(r.out.substr(echo, r.out.find('\n', echo) - echo), c.echo) << c.arguments;
        EXPECT_LT(r.out.find("elements read."), echo) << "after the reader's lines";
    }
    // --square: every side quad of the OBJ as tall as it is wide at the mean
    // radius, so height = 2 pi * 1.5 * 2 / 3.
    ASSERT_EQ(zeb("--per-sample --square topo.pgm m.obj 1 2").status, 0);
    // The base stands at z = 0, so the largest z of all vertices is the height. The z value is the
    // last field on each v line, hence the cut at the last space.
    double top = 0;
    std::istringstream in(read_file(path("m.obj")));
    for (std::string line; std::getline(in, line);)
        if (line.rfind("v ", 0) == 0) top = std::max(top, std::stod(line.substr(line.rfind(' '))));
    // The mean of radii 1 and 2 is 1.5, with n_high = 2 and n_circum = 3 from the picture, which
    // comes to about 6.2832.
    EXPECT_NEAR(top, 2 * M_PI * 1.5 * 2 / 3, 1e-6);
}

// Texture coordinates, normals, textures and previews: what each kind
// takes, the files written beside the mesh, and refusals before anything
// is written.
TEST_F(ZebCommand, TexturesAndPreviews) {
    const std::string png = std::string(png_signature, 8) + "rest of a picture";
    write_file(path("pic.png"), png);
    write_file(path("notes.txt"), "not a picture");
    std::filesystem::create_directory(path("out"));

    run_result r = zeb("--texture pic.png --normals --preview out/look.png topo.pgm out/m.obj 1 2 1 8 3");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("Preview out/look.png: 800 x 800\n"), std::string::npos) << r.out;
    const std::string obj = read_file(path("out/m.obj"));
    EXPECT_NE(obj.find("\nmtllib m.mtl\nusemtl zeb_texture\n"), std::string::npos);
    // The material names the picture from its own folder.
    EXPECT_NE(read_file(path("out/m.mtl")).find("\nmap_Kd ../pic.png\n"), std::string::npos);
    EXPECT_EQ(read_file(path("out/look.png")).substr(0, 8), std::string(png_signature, 8));
    r = zeb("--texture pic.png topo.pgm m.glb 1 2 1 8 3");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(read_file(path("m.glb")).find(png), std::string::npos) << "the picture's bytes, as they are";
    EXPECT_NE(read_file(path("m.glb")).find("\"mimeType\":\"image/png\""), std::string::npos);
    r = zeb("--texture pic.png topo.pgm m.ply 1 2 1 8 3");
    EXPECT_NE(read_file(path("m.ply")).find("\ncomment TextureFile pic.png\n"), std::string::npos);
    // A PLY names the picture from its own folder, as the material file does.
    r = zeb("--texture pic.png topo.pgm out/m.ply 1 2 1 8 3");
    EXPECT_NE(read_file(path("out/m.ply")).find("\ncomment TextureFile ../pic.png\n"), std::string::npos);
    r = zeb("--texture ../pic.png ../topo.pgm m.ply 1 2 1 8 3", "out");
    EXPECT_NE(read_file(path("out/m.ply")).find("\ncomment TextureFile ../pic.png\n"), std::string::npos);

    struct {
        const char* arguments;
        const char* message;
    } refusals[] = {
        {"--uv topo.pgm m.stl", "zeb: --uv and --texture need an OBJ, PLY, mesh2 or glTF output\n"},
        {"--normals topo.pgm m.raw", "zeb: --normals needs an OBJ, PLY, mesh2 or glTF output\n"},
        {"--texture pic.png topo.pgm m.inc", "zeb: --uv and --texture need an OBJ, PLY, mesh2 or glTF output\n"},
        {"--texture notes.txt topo.pgm m.obj", "zeb: the texture notes.txt is not a PNG or JPEG picture\n"},
        {"--texture gone.png topo.pgm m.obj", "zeb: cannot read the texture gone.png: No such file or directory\n"},
        {"--texture pic.png --format obj topo.pgm -",
         "zeb: --texture with an OBJ needs an output name ending in .obj: its .mtl file is written beside it\n"},
        {"--texture pic.png --format obj topo.pgm m.txt",
         "zeb: --texture with an OBJ needs an output name ending in .obj: its .mtl file is written beside it\n"},
        {"--texture /dev/zero topo.pgm m.obj", "zeb: the texture /dev/zero is not a PNG or JPEG picture\n"},
        {"--preview m.obj topo.pgm m.obj", "zeb: --preview needs a file of its own, not m.obj\n"},
        {"--preview topo.pgm topo.pgm m.obj", "zeb: --preview needs a file of its own, not topo.pgm\n"},
        {"--preview - topo.pgm -", "zeb: --preview needs a file of its own, not -\n"},
    };
    for (const auto& c : refusals) {
        r = zeb(std::string(c.arguments) + " 1 2 1 8 3");
        EXPECT_EQ(r.status, 1) << c.arguments;
        EXPECT_EQ(r.err, c.message) << c.arguments;
        EXPECT_FALSE(file_exists(path("m.obj")) || file_exists(path("m.stl")) || file_exists(path("m.inc")) ||
                     file_exists(path("m.raw")))
            << c.arguments;
    }
    r = zeb("--preview-size 8 topo.pgm m.obj");
    EXPECT_EQ(r.err.substr(0, r.err.find('\n') + 1),
              "zeb: --preview-size needs a whole number of pixels from 16 to 8192, not 8\n");
}

// Every file a run writes is its own: a preview, an OBJ's material file or
// the mesh that would land on the input, the texture or another output (by
// name, by a hard or a symbolic link) is refused before anything is read,
// and nothing is written.
TEST_F(ZebCommand, SecondOutputsNeverOverwriteTheRunsOtherFiles) {
    const std::string picture = read_file(data_path("png/grey8-magick.png"));
    write_file(path("t.png"), picture);
    write_file(path("m.mtl"), picture);  // a picture under a material file's name
    write_file(path("o.stl"), "earlier mesh");
    std::filesystem::create_hard_link(path("o.stl"), path("hard.png"));
    std::filesystem::create_symlink("o.stl", path("soft.png"));
    std::filesystem::copy_file(path("topo.pgm"), path("in.mtl"));
    struct {
        const char* arguments;
        std::string err;
    } cases[] = {
        {"--preview ./o.stl topo.pgm o.stl", "zeb: --preview needs a file of its own, not ./o.stl\n"},
        {"--preview hard.png topo.pgm o.stl", "zeb: --preview needs a file of its own, not hard.png\n"},
        {"--preview soft.png topo.pgm o.stl", "zeb: --preview needs a file of its own, not soft.png\n"},
        {"--texture t.png --preview t.png topo.pgm o.obj", "zeb: --preview needs a file of its own, not t.png\n"},
        {"--preview topo.pgm topo.pgm o.stl", "zeb: --preview needs a file of its own, not topo.pgm\n"},
        {"--texture t.png topo.pgm t.png --format glb", "zeb: t.png is the texture; choose another output name\n"},
        {"--texture m.mtl topo.pgm m.obj",
         "zeb: the material file m.mtl is another file of this run; choose another "
         "output name\n"},
        {"--texture t.png in.mtl in.obj",
         "zeb: the material file in.mtl is another file of this run; choose another "
         "output name\n"},
        {"--texture t.png --preview n.mtl topo.pgm n.obj",
         "zeb: the material file n.mtl is another file of this "
         "run; choose another output name\n"},
    };
    const std::vector<std::string> before = names_in(dir_);
    for (const auto& c : cases) {
        const run_result r = zeb(c.arguments);
        EXPECT_EQ(r.status, 1) << c.arguments;
        EXPECT_EQ(r.err, c.err) << c.arguments;
        EXPECT_EQ(r.out, "") << c.arguments << ": refused before the echo";
        EXPECT_EQ(names_in(dir_), before) << c.arguments;
        EXPECT_EQ(read_file(path("o.stl")), "earlier mesh") << c.arguments;
        EXPECT_EQ(read_file(path("t.png")), picture) << c.arguments;
    }
}

// An OBJ's material file names it by its mtllib line: a name that line
// cannot hold is refused, and through a symbolic link the material file
// goes beside the OBJ the link leads to.
TEST_F(ZebCommand, MaterialFilesFollowTheirObj) {
    write_file(path("t.png"), read_file(data_path("png/grey8-magick.png")));
    for (const char* name : {"'my model.obj'", "'two\nlines.obj'"}) {
        const run_result r = zeb(std::string("--texture t.png topo.pgm ") + name);
        EXPECT_EQ(r.status, 1) << name;
        EXPECT_NE(r.err.find("cannot hold a blank or a line break"), std::string::npos) << r.err;
        EXPECT_EQ(names_in(dir_), (std::vector<std::string>{"t.png", "topo.pgm"})) << name;
    }
    std::filesystem::create_directory(path("real"));
    std::filesystem::create_symlink("real/model.obj", path("link.obj"));
    run_result r = zeb("--texture t.png topo.pgm link.obj");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(read_file(path("real/model.obj")).find("\nmtllib link.mtl\n"), std::string::npos);
    EXPECT_TRUE(file_exists(path("real/link.mtl")));
    EXPECT_FALSE(file_exists(path("link.mtl")));
    EXPECT_NE(read_file(path("real/link.mtl")).find("map_Kd ../t.png\n"), std::string::npos);

    // A run that fails part-way keeps the earlier OBJ and material file.
    write_file(path("m.obj"), "earlier obj");
    write_file(path("m.mtl"), "earlier mtl");
    r = run_command("cd " + quote(dir_) + " && ulimit -f 20 && " + quote(zeb_command()) +
                    " --texture t.png topo.pgm m.obj 1 2 1 200 200");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err.rfind("Could not write output file : File too large", 0), 0u) << r.err;
    EXPECT_EQ(read_file(path("m.obj")), "earlier obj");
    EXPECT_EQ(read_file(path("m.mtl")), "earlier mtl");
}

// A preview to a full disk says so: libspng answers the calls after a
// failed write with its bad state, which is no reason to show.
TEST_F(ZebCommand, APreviewToAFullDiskSaysWhy) {
    const run_result r = zeb("--preview /dev/full topo.pgm m.raw");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "Could not write output file : No space left on device\n");
}

// NaN samples are missing data: they take the lowest valid sample (or
// --fill's value) with a warning that counts them, for every kind but the
// raw triangle file, which keeps them.
TEST_F(ZebCommand, MissingSamplesTakeTheLowestValidOne) {
    const float nan = std::nanf("");
    capture([&] { return write_mat({0.25f, nan, 0.75f, nan, 0.5f, 1.0f}, 3, 2, path("holes.mat").c_str(), "dem"); });
    run_result r = zeb("holes.mat m.stl 1 2 1 6 2");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err,
              "Warning: holes.mat holds 2 samples that are not a number; they take 0.25, the lowest valid "
              "sample\n");
    r = zeb("holes.mat m.inc 1 2 1 6 2");
    EXPECT_EQ(r.status, 0) << r.err;
    const std::string include = read_file(path("m.inc"));
    EXPECT_EQ(include.find("nan"), std::string::npos);
    // The holes' vertices lie at the radius of 0.25: 1.25 from the axis.
    EXPECT_NE(include.find("<1.25,0,0>"), std::string::npos) << include.substr(0, 300);
    r = zeb("--fill 1 holes.mat m.inc 1 2 1 6 2");
    EXPECT_EQ(r.err, "Warning: holes.mat holds 2 missing samples (NaN or no-data); they take 1 (--fill)\n");
    r = zeb("holes.mat m.raw 1 2 1 6 2");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_NE(read_file(path("m.raw")).find("nan"), std::string::npos) << "the raw file keeps what it always wrote";

    capture([&] { return write_mat({nan, nan}, 2, 1, path("none.mat").c_str(), "dem"); });
    std::filesystem::remove(path("m.stl"));
    r = zeb("none.mat m.stl 1 2 1 6 2");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err,
              "zeb: none.mat holds no sample that is a number, so its 2 missing samples have no value to "
              "take; give --fill VALUE\n");
    EXPECT_FALSE(file_exists(path("m.stl")));
    EXPECT_EQ(zeb("--fill 0.5 none.mat m.stl 1 2 1 6 2").status, 0);
    r = zeb("--fill x holes.mat m.stl");
    EXPECT_EQ(r.err.substr(0, r.err.find('\n') + 1), "zeb: --fill needs a finite number, not x\n");
}

// --per-sample over an arc puts one vertex column on each sample: 16
// stripes of 0 and 255 give radii 1, 2, 1, 2 ... along the 16 columns, where
// a cell a sample had doubled one of them.
TEST_F(ZebCommand, PerSampleOverAnArcTakesEachColumnOnce) {
    std::string stripes = "P2 16 2 255\n";
    for (int row = 0; row < 2; ++row)
        for (int x = 0; x < 16; ++x) stripes += x % 2 != 0 ? "255 " : "0 ";
    write_file(path("stripes.pgm"), stripes);
    const run_result r = zeb("--per-sample --no-wrap --arc 90 stripes.pgm m.obj 1 2");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("vertices(15x1)"), std::string::npos) << r.out;
    const std::vector<double> radii = obj_radii(read_file(path("m.obj")));
    ASSERT_GE(radii.size(), 32u);
    for (int m = 0; m < 16; ++m)
        for (int k = 0; k < 2; ++k) EXPECT_NEAR(radii[static_cast<std::size_t>(2 * m + k)], 1 + m % 2, 1e-5) << m;
}

// Mesh names of formats zeb does not write are refused before anything is
// read, where they were filled with POV-Ray text that slicers cannot load;
// --format still writes any kind under any name. A preview is a PNG.
TEST_F(ZebCommand, NamesOfFormatsZebDoesNotWriteAreRefused) {
    for (const char* name : {"lamp.3mf", "m.3ds", "m.fbx", "m.dae", "m.x3d", "m.wrl", "m.off", "m.AMF"}) {
        const run_result r = zeb(std::string("topo.pgm ") + name);
        EXPECT_EQ(r.status, 1) << name;
        EXPECT_EQ(r.out, "") << name;
        EXPECT_EQ(r.err.rfind(std::string("zeb: ") + name + " names a ", 0), 0u) << r.err;
        EXPECT_NE(r.err.find("which zeb does not write; it writes raw, inc, mesh2, stl, obj, ply, glb, gltf"),
                  std::string::npos)
            << r.err;
        EXPECT_FALSE(file_exists(path(name))) << name;
    }
    EXPECT_EQ(zeb("topo.pgm lamp.3mf").err.find("a 3MF file"), std::string("zeb: lamp.3mf names ").size());
    run_result r = zeb("--format stl topo.pgm m.off 1 2 1 6 2");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(read_file(path("m.off")).substr(0, 6), "Binary");
    // Every other name is POV-Ray text, as it always was.
    EXPECT_EQ(zeb("topo.pgm mesh.raw.inc").status, 0);
    EXPECT_EQ(zeb("topo.pgm mesh.RAW").status, 0);

    r = zeb("--preview look.jpg topo.pgm m.raw");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "zeb: --preview writes a PNG picture; its name must end in .png, not look.jpg\n");
    EXPECT_FALSE(file_exists(path("look.jpg")));
    EXPECT_EQ(zeb("--preview LOOK.PNG topo.pgm m.raw").status, 0);
    EXPECT_EQ(zeb("--preview /dev/null topo.pgm m.raw").status, 0) << "a device takes any picture";
}

// A rad1 given alone above the default rad2 turns the relief inward: said.
TEST_F(ZebCommand, ARad1AboveTheDefaultRad2IsWarnedOf) {
    run_result r = zeb("topo.pgm m.raw 20");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err,
              "Warning: rad1 20 is above the default rad2 of 2, which was not given: higher samples lie nearer "
              "the axis; give rad2 as well\n");
    EXPECT_EQ(zeb("topo.pgm m.raw 1.5").err, "");
    EXPECT_EQ(zeb("topo.pgm m.raw 20 2").err, "") << "given, it is meant";
}

// --cell SIZE: the counts not given make cells at most SIZE wide round the
// outer radius and SIZE high.
TEST_F(ZebCommand, CellSizeChoosesTheCountsNotGiven) {
    struct {
        const char* arguments;
        int n_circum, n_high;
    } cases[] = {
        // 2 pi 22 / 0.2 = 691.2, 30 / 0.2 = 150
        {"--cell 0.2 topo.pgm m.raw 20 22 30", 692, 150},
        {"--cell 0.2 topo.pgm m.raw 22 20 30 500", 500, 150},
        // a quarter turn: 2 pi 22 / 4 / 0.2 = 172.8
        {"--cell 0.2 --arc 90 topo.pgm m.raw 20 22 30", 173, 150},
        {"--cell 0.5 topo.pgm m.raw 20 22 30 100 7", 100, 7},
    };
    for (const auto& c : cases) {
        const run_result r = zeb(c.arguments);
        EXPECT_EQ(r.status, 0) << c.arguments << r.err;
        const std::string counts = "vertices(" + std::to_string(c.n_circum) + "x" + std::to_string(c.n_high) + ")";
        EXPECT_NE(r.out.find(counts), std::string::npos) << c.arguments << ": " << r.out;
    }
    run_result r = zeb("--cell 0.2 --per-sample topo.pgm m.raw");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err.substr(0, r.err.find('\n') + 1),
              "zeb: --cell chooses the counts itself; it cannot be used with --per-sample\n");
    r = zeb("--cell 0 topo.pgm m.raw");
    EXPECT_EQ(r.err.substr(0, r.err.find('\n') + 1), "zeb: --cell needs a size above 0, not 0\n");
}

// --fill gives GDAL's no-data samples its value too; --alpha reads a logo
// by its alpha (a picture whose colour alone would give a plain cylinder).
TEST_F(ZebCommand, FillTakesNoDataAndAlphaMakesHeights) {
    const std::string tiff = data_path("tiff/nodata-gdal.tif");
    run_result r = zeb("--fill 7 " + quote(tiff) + " m.inc 1 2 1 6 2");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "Warning: " + tiff + " holds 3 missing samples (NaN or no-data); they take 7 (--fill)\n");
    r = zeb(quote(tiff) + " m.inc 1 2 1 6 2");
    EXPECT_NE(r.err.find("they take the lowest valid sample, -262.375"), std::string::npos) << r.err;
    const std::string logo = data_path("png/logo-greyalpha8-pillow.png");
    r = zeb("--alpha height --per-sample --no-wrap " + quote(logo) + " m.obj 1 2");
    ASSERT_EQ(r.status, 0) << r.err;
    const std::vector<double> radii = obj_radii(read_file(path("m.obj")));
    ASSERT_GE(radii.size(), 32u);
    EXPECT_NEAR(radii[0], 1, 1e-6) << "transparent: the inner radius";
    EXPECT_NEAR(radii[2 * 4 + 1], 2, 1e-6) << "column 2, row 1 (ring 1): the letter, opaque";
    r = zeb("--alpha sideways " + quote(logo) + " m.obj");
    EXPECT_EQ(r.err.substr(0, r.err.find('\n') + 1),
              "zeb: --alpha needs ignore, height, over-white or over-black, not sideways\n");
}

// .gltf: the glTF binary's JSON and buffer as two files, the JSON naming
// the buffer beside it; the pair is replaced whole or not at all.
TEST_F(ZebCommand, GltfIsTheBinarysContentAsJsonAndBuffer) {
    ASSERT_EQ(zeb("topo.pgm m.glb 1 2 1 6 2").status, 0);
    run_result r = zeb("topo.pgm m.GLTF 1 2 1 6 2");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("Generating glTF file..."), std::string::npos);
    const std::string glb = read_file(path("m.glb"));
    const std::size_t json_length = u32_at(glb, 12);
    const std::string json = read_file(path("m.GLTF"));
    EXPECT_EQ(read_file(path("m.bin")), glb.substr(20 + json_length + 8)) << "the binary's BIN chunk";
    const std::string buffer = "\"buffers\":[{\"byteLength\":" + std::to_string(u32_at(glb, 20 + json_length));
    EXPECT_NE(json.find(buffer + ",\"uri\":\"m.bin\"}]"), std::string::npos) << json;
    EXPECT_EQ(json.substr(0, json.find("\"buffers\"")), glb.substr(20, glb.find("\"buffers\"") - 20));

    write_file(path("m.GLTF"), "earlier json");
    write_file(path("m.bin"), "earlier buffer");
    r = run_command("cd " + quote(dir_) + " && ulimit -f 20 && " + quote(zeb_command()) +
                    " topo.pgm m.GLTF 1 2 1 200 200");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(read_file(path("m.GLTF")), "earlier json");
    EXPECT_EQ(read_file(path("m.bin")), "earlier buffer");
    std::filesystem::copy_file(path("topo.pgm"), path("in.bin"));
    r = zeb("in.bin in.gltf");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "zeb: the glTF buffer file in.bin is another file of this run; choose another output name\n");
    r = zeb("--format gltf topo.pgm -");
    EXPECT_EQ(r.err, "zeb: a glTF file names its buffer file beside it; give it a file name, not -\n");
}

// Sizes from the field and their report lines, worked here: --square over
// an arc takes the arc's share of the circumference (90/360 2 pi 2 = pi),
// given numbers win over --square and --per-sample, --normalise says what
// it mapped, --up z is the default, and a field of no rows is refused.
TEST_F(ZebCommand, SizesAndReportsFromTheField) {
    struct {
        const char* arguments;
        const char* line;
    } cases[] = {
        {"--square --arc 90 topo.pgm m.raw 1 3", "topo.pgm->m.raw radius(1..3) height 3.14 vertices(10x10)"},
        {"--square topo.pgm m.raw 1 2 5", "topo.pgm->m.raw radius(1..2) height 5 vertices(10x10)"},
        {"--per-sample topo.pgm m.raw 1 2 5 7", "topo.pgm->m.raw radius(1..2) height 5 vertices(7x2)"},
        {"--per-sample topo.pgm m.raw 1 2 3", "topo.pgm->m.raw radius(1..2) height 3 vertices(3x2)"},
        {"--normalise topo.pgm m.raw", "topo.pgm: values 0..1 mapped onto 0..1"},
    };
    for (const auto& c : cases) {
        const run_result r = zeb(c.arguments);
        EXPECT_EQ(r.status, 0) << c.arguments << r.err;
        EXPECT_NE(r.out.find(std::string(c.line) + "\n"), std::string::npos) << c.arguments << ": " << r.out;
    }
    ASSERT_EQ(zeb("topo.pgm up.raw").status, 0);
    ASSERT_EQ(zeb("--up z topo.pgm z.raw").status, 0);
    EXPECT_EQ(read_file(path("up.raw")), read_file(path("z.raw")));
    write_file(path("rowless.pgm"), "P2 3 0 255\n");
    run_result r = zeb("rowless.pgm m.raw");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "zeb: rowless.pgm holds no samples; a mesh needs at least one\n");
    // A preview on standard output beside a mesh file: the PNG alone there.
    r = zeb("--preview - --preview-size 16 topo.pgm m.raw");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out.substr(0, 8), std::string(png_signature, 8));
    EXPECT_NE(r.err.find("topo.pgm: [3 x 2]"), std::string::npos) << "console lines on standard error";
    EXPECT_EQ(r.out.find("Preview -"), std::string::npos) << "nothing after the picture either";
}

// glTF 2.0's own rules for a binary file: chunks padded to 4 bytes, the
// JSON with blanks; a texture clamped up and down (the picture does not
// wrap from top to bottom) and repeated round; a JPEG named image/jpeg. An
// OBJ with --uv alone names its coordinates as f v/vt.
TEST_F(ZebCommand, GltfChunksSamplerAndMediaTypesAsTheSpecificationSays) {
    write_file(path("pic.jpg"), read_file(data_path("jpeg/grey-pillow.jpg")));
    ASSERT_EQ(zeb("--texture pic.jpg topo.pgm m.glb 1 2 1 5 3").status, 0);
    const std::string glb = read_file(path("m.glb"));
    const std::uint32_t json_length = u32_at(glb, 12);
    EXPECT_EQ(json_length % 4, 0u);
    EXPECT_EQ(glb.substr(16, 4), "JSON");
    const std::string json = glb.substr(20, json_length);
    EXPECT_EQ(json.find_last_not_of(' '), json.rfind('}')) << "padded with blanks after the JSON";
    EXPECT_EQ(u32_at(glb, 20 + json_length) % 4, 0u);
    EXPECT_EQ(glb.substr(24 + json_length, 4), std::string("BIN\0", 4));
    EXPECT_EQ(u32_at(glb, 8), glb.size());
    EXPECT_NE(json.find("\"wrapS\":10497,\"wrapT\":33071"), std::string::npos) << json;
    EXPECT_NE(json.find("\"mimeType\":\"image/jpeg\""), std::string::npos);
    ASSERT_EQ(zeb("--uv topo.pgm m.obj 1 2 1 5 3").status, 0);
    const std::string obj = read_file(path("m.obj"));
    const std::size_t face = obj.find("\nf ");
    ASSERT_NE(face, std::string::npos);
    const std::string line = obj.substr(face + 1, obj.find('\n', face + 1) - face - 1);
    std::istringstream corners(line.substr(2));
    for (std::string corner; corners >> corner;) {
        EXPECT_EQ(std::count(corner.begin(), corner.end(), '/'), 1) << line;
        EXPECT_NE(corner.find('/'), corner.size() - 1) << line;
    }
}

// Names are printed as they are: a per cent sign is no format, and a long
// name is not cut.
TEST_F(ZebCommand, NamesWithPerCentSignsAndLongNamesPrintWhole) {
    const std::string odd = "a%s%%d%n.pgm", long_name = std::string(250, 'x') + ".pgm";
    for (const std::string& name : {odd, long_name}) {
        write_file(path(name), small_pgm);
        const run_result r = zeb("'" + name + "' m.raw 1 2 1 2 2");
        EXPECT_EQ(r.status, 0) << name << r.err;
        EXPECT_EQ(r.out.substr(0, r.out.find('\n') + 1), name + "->m.raw radius(1..2) height 1 vertices(2x2)\n");
        EXPECT_NE(r.out.find(name + ": [3 x 2] \n"), std::string::npos) << r.out;
    }
    const run_result r = zeb("'" + odd + "x' m.raw");
    EXPECT_EQ(r.err.substr(0, r.err.find('\n') + 1), "Warning: " + odd + "x has a missing or unknown file extension\n");
}
