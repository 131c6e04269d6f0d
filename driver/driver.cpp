#include "driver/driver.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "driver/params.h"
#include "fieldio/fieldio.h"
#include "fieldio/report.h"
#include "mesh/mesh.h"
#include "mesh/solid.h"

namespace {

constexpr const char* usage_text =
    "zeb: An HF -> Cylindrical HF converter v0.1b\n"
    "Usage: zeb <infile> <outfile> <rad1> <rad2> <height> <n_circum> <n_high>\n"
    "  Available input formats: PGM|MAT|GIF|POT|TGA, output RAW or INC triangles.\n"
    "  Determines filetype based on extension, eg:  zeb file1.tga file1.inc\n"
    "  POT,TGA are 16-bit formats, MAT is Matlab floating point format.\n"
    "  rad1 and rad2 are minimum and maximum radii of resulting bumpy cylinder\n"
    "  height is height of cylinder, which starts at z=0 and extends to z=height\n"
    "  n_circum and n_high are vertices in circumferential and vertical directions\n"
    "  PNG input is read too. Output .stl, .obj or .ply (any letter case) is a closed\n"
    "  solid: binary STL, Wavefront OBJ or binary PLY.\n"
    "Options, before <infile> (\"--\" ends them):\n"
    "  --bore R    make the solid a thick tube with a bore of radius R (STL, OBJ, PLY)\n"
    "  --upright   put the field's first row on the top ring, so pictures read upright\n"
    "  --no-wrap   run the rows from the bottom ring to the top ring without wrapping\n"
    "  --smooth    interpolate between samples (average them where cells are larger)\n"
    "  --mesh2     write POV-Ray output as a smooth-shaded mesh2 object, Zeb_Mesh\n"
    "  --threads N format on N threads (default: the machine's, at most 8)\n"
    "  --quiet     print nothing on standard output when the run succeeds\n"
    "  --help      print this text on standard output\n"
    "  --version   print the version\n";

// What the options before <infile> set.
struct options {
    double bore = 0.0;
    unsigned threads = 0;  // 0: the default
    bool quiet = false;
    bool upright = false;
    bool no_wrap = false;
    bool smooth = false;
    bool mesh2 = false;
};

struct flag_option {
    const char* name;
    bool options::*flag;
};

constexpr flag_option flag_options[] = {
    {"--quiet", &options::quiet},   {"--upright", &options::upright}, {"--no-wrap", &options::no_wrap},
    {"--smooth", &options::smooth}, {"--mesh2", &options::mesh2},
};

bool set_flag(const std::string& option, options& chosen) {
    for (const flag_option& entry : flag_options)
        if (option == entry.name) {
            chosen.*entry.flag = true;
            return true;
        }
    return false;
}

[[noreturn]] void fail_usage(const char* format, const char* text) {
    std::fprintf(stderr, format, text);
    std::fputs(usage_text, stderr);
    fatal(1);
}

unsigned parse_threads(const char* text) {
    char* end = nullptr;
    const long value = std::strtol(text, &end, 10);
    if (end == text || *end != '\0' || value < 1 || value > 256)
        fail_usage("zeb: --threads needs a whole number from 1 to 256, not %s\n", text);
    return static_cast<unsigned>(value);
}

// The machine's hardware threads, at most 8: beyond that the single writer
// and the page cache set the pace.
unsigned default_threads() {
    const unsigned hardware = std::thread::hardware_concurrency();
    return hardware == 0 ? 1 : std::min(hardware, 8u);
}

double parse_bore(const char* text) {
    char* end = nullptr;
    const double value = std::strtod(text, &end);
    if (end == text || *end != '\0' || !std::isfinite(value)) fail_usage("zeb: --bore needs a number, not %s\n", text);
    if (!(value > 0.0)) fail_usage("zeb: --bore needs a radius above 0, not %s\n", text);
    return value;
}

// The value of an option that takes one, given as "--name=value" or as
// "--name value" (the next argument, which i then passes); null when the
// argument is some other option.
const char* option_value(const char* name, int argc, char** argv, int& i) {
    const std::size_t length = std::strlen(name);
    if (std::strncmp(argv[i], name, length) != 0) return nullptr;
    if (argv[i][length] == '=') return argv[i] + length + 1;
    if (argv[i][length] != '\0') return nullptr;
    if (i + 1 >= argc) fail_usage("zeb: %s needs a value\n", name);
    return argv[++i];
}

// Reads the long options that stand before <infile> and returns the index
// of the first argument after them; --help and --version end the run at
// once with status 0, reported as exit_now.
int parse_options(int argc, char** argv, options& chosen, bool& exit_now) {
    int i = 1;
    for (; i < argc && std::strncmp(argv[i], "--", 2) == 0; ++i) {
        const std::string option = argv[i];
        if (option == "--") return i + 1;
        if (option == "--help" || option == "--version") {
            std::fputs(option == "--help" ? usage_text : "zeb " ZEB_VERSION "\n", stdout);
            exit_now = true;
            return i;
        }
        if (set_flag(option, chosen)) continue;
        if (const char* value = option_value("--bore", argc, argv, i)) {
            chosen.bore = parse_bore(value);
        } else if (const char* count = option_value("--threads", argc, argv, i)) {
            chosen.threads = parse_threads(count);
        } else {
            fail_usage("zeb: unknown option %s\n", argv[i]);
        }
    }
    return i;
}

// Numbers convert like strtod: what follows the number is ignored and text
// without a number gives 0. Values that would make the mesh meaningless
// (infinite or NaN radii and height, counts beyond 32 bits) are refused.
double parse_length(const char* text, const char* what) {
    const double value = std::strtod(text, nullptr);
    if (!std::isfinite(value)) fail("zeb: %s must be a finite number, not %s\n", what, text);
    return value;
}

std::int32_t parse_count(const char* text, const char* what) {
    const double value = std::trunc(std::strtod(text, nullptr));
    if (!(value >= -2147483648.0 && value <= 2147483647.0))
        fail("zeb: %s must be a number from -2147483648 to 2147483647, not %s\n", what, text);
    return static_cast<std::int32_t>(value);
}

// argv[0] and argv[1] are the names; up to five numbers follow.
void parse_numbers(int argc, char** argv, cylinder_mesh& mesh) {
    if (argc > 2) mesh.rad1 = parse_length(argv[2], "rad1");
    if (argc > 3) mesh.rad2 = parse_length(argv[3], "rad2");
    if (argc > 4) mesh.height = parse_length(argv[4], "height");
    if (argc > 5) mesh.n_circum = parse_count(argv[5], "n_circum");
    if (argc > 6) mesh.n_high = parse_count(argv[6], "n_high");
}

constexpr std::uint64_t progress_triangles = 4000000;

std::uint64_t triangle_count(const cylinder_mesh& mesh, mesh_kind kind) {
    if (is_solid(kind)) return count_solid(mesh).triangles;
    if (mesh.n_circum < 1 || mesh.n_high < 1) return 0;
    return 2 * static_cast<std::uint64_t>(mesh.n_circum) * static_cast<std::uint64_t>(mesh.n_high);
}

// Flushes the console output so far and ends the run with the message.
[[noreturn]] void stop(const std::string& message) {
    std::fflush(stdout);
    std::fputs(message.c_str(), stderr);
    fatal(1);
}

// args: <infile> <outfile> [numbers], count of them.
int convert(int count, char** args, const options& chosen) {
    if (count < 2 || count > 7) {
        std::fputs(usage_text, stderr);
        return 1;
    }
    const std::string in_name = args[0];
    const std::string out_name = args[1];
    cylinder_mesh mesh;
    mesh.bore = chosen.bore;
    mesh.upright = chosen.upright;
    mesh.no_wrap = chosen.no_wrap;
    mesh.smooth = chosen.smooth;
    parse_numbers(count, args, mesh);
    mesh_kind kind = kind_from_name(out_name.c_str());
    if (mesh.bore > 0.0 && !is_solid(kind)) fail("zeb: --bore needs an STL, OBJ or PLY output\n");
    if (same_file(in_name.c_str(), out_name.c_str()))
        fail("zeb: %s is the input file; choose another output name\n", out_name.c_str());
    if (chosen.mesh2) {
        if (kind != KIND_POV) fail("zeb: --mesh2 needs a POV-Ray output, not %s\n", out_name.c_str());
        kind = KIND_MESH2;
    }

    std::printf("%s->%s radius(%1.3g..%1.3g) height %1.3g vertices(%dx%d)\n", in_name.c_str(), out_name.c_str(),
                mesh.rad1, mesh.rad2, mesh.height, mesh.n_circum, mesh.n_high);
    std::fflush(stdout);

    const int status = load_by_extension(zeb::heightfield, zeb::xsize, zeb::ysize, in_name.c_str());
    if (status != 0) return status;
    std::printf("%s: [%d x %d] \n", in_name.c_str(), static_cast<int>(zeb::xsize), static_cast<int>(zeb::ysize));

    const bool has_cells = mesh.n_circum >= 1 && mesh.n_high >= 1;
    if (has_cells && (zeb::xsize == 0 || zeb::ysize == 0))
        stop("zeb: " + in_name + " holds no samples; a mesh needs at least one\n");
    mesh.field = zeb::heightfield.data();
    mesh.xsize = zeb::xsize;
    mesh.ysize = zeb::ysize;
    if (const std::optional<std::string> problem = mesh_problem(mesh, kind)) stop(*problem);

    std::fputs(progress_message(kind), stdout);
    std::fflush(stdout);
    output_options output;
    output.threads = chosen.threads != 0 ? chosen.threads : default_threads();
    // A progress line only where a person watches a long run.
    output.progress = isatty(STDERR_FILENO) != 0 && triangle_count(mesh, kind) > progress_triangles;
    write_cylinder(mesh, kind, out_name.c_str(), output);
    std::fputs("\n", stdout);
    return 0;
}

// With --quiet the console output goes to a scratch file: dropped when the
// run succeeds, passed on when it fails, so that a failure keeps its context.
// stdout itself is swapped, not file descriptor 1, so an output named
// /dev/stdout still reaches the real standard output.
struct quiet_console {
    FILE* real = nullptr;

    void start() {
        std::fflush(stdout);
        FILE* scratch = std::tmpfile();
        if (scratch == nullptr) return;  // not quiet, then; nothing is lost
        real = stdout;
        stdout = scratch;
    }
    void finish(int status) {
        if (real == nullptr) return;
        FILE* scratch = stdout;
        std::fflush(scratch);
        stdout = real;
        if (status != 0) {
            std::rewind(scratch);
            char buffer[4096];
            for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, scratch)) > 0;) std::fwrite(buffer, 1, n, stdout);
        }
        std::fclose(scratch);
    }
};

int run(int argc, char** argv, quiet_console& console) {
    options chosen;
    bool exit_now = false;
    const int first = parse_options(argc, argv, chosen, exit_now);
    if (exit_now) return 0;
    if (chosen.quiet) console.start();
    return convert(argc - first, argv + first, chosen);
}

}  // namespace

int zeb_main(int argc, char** argv) {
    quiet_console console;
    int status;
    try {
        status = run(argc, argv, console);
    } catch (const fatal_error& error) {
        status = error.status;
    }
    console.finish(status);
    if (std::fflush(stdout) != 0 && status == 0) status = 1;
    return status;
}

void dump_heightfield() {
    std::printf("Heightfield array: %dx%d\n", static_cast<int>(zeb::xsize), static_cast<int>(zeb::ysize));
    for (std::uint32_t y = 0; y < zeb::ysize; ++y) {
        std::printf("%d:", static_cast<int>(y));
        for (std::uint32_t x = 0; x < zeb::xsize; ++x)
            std::printf(" %1.2f", static_cast<double>(zeb::heightfield[static_cast<std::size_t>(y) * zeb::xsize + x]));
        std::printf("\n");
    }
}
