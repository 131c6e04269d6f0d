#include "driver/driver.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "fieldio/command_console.h"
#include "fieldio/fieldio.h"
#include "fieldio/formats.h"
#include "fieldio/report.h"
#include "fieldio/field_values.h"
#include "mesh/kinds.h"
#include "mesh/mesh.h"
#include "mesh/preview.h"
#include "mesh/solid.h"

namespace zeb {

namespace {

// The usage text: the historic lines, then the options; the --format
// words come from the table of kinds.
constexpr const char* usage_format =
    "zeb: An HF -> Cylindrical HF converter v0.1b\n"
    "Usage: zeb <infile> <outfile> <rad1> <rad2> <height> <n_circum> <n_high>\n"
    "  Available input formats: PGM|MAT|GIF|POT|TGA, output RAW or INC triangles.\n"
    "  Determines filetype based on extension, eg:  zeb file1.tga file1.inc\n"
    "  POT,TGA are 16-bit formats, MAT is Matlab floating point format.\n"
    "  rad1 and rad2 are minimum and maximum radii of resulting bumpy cylinder\n"
    "  height is height of cylinder, which starts at z=0 and extends to z=height\n"
    "  n_circum and n_high are vertices in circumferential and vertical directions\n"
    "Usage: zeb [options] <infile> <outfile> [rad1 [rad2 [height [n_circum [n_high]]]]]\n"
    "  Defaults: rad1 1, rad2 2, height 1, n_circum 10, n_high 10. n_circum and n_high\n"
    "  count mesh cells round and up (the \"vertices(NxM)\" the report names).\n"
    "  Input: PGM, GIF, POT, 16-bit Targa, MAT (Level 4, and version 5 to 7), PNG,\n"
    "  JPEG, TIFF, BMP, WebP, ESRI ASCII grid (.asc), SRTM tile (.hgt) and Octave\n"
    "  text; .pot and .tga names pick their readers, other files are recognised by\n"
    "  their first bytes. Output .raw is a raw triangle file, .stl, .obj, .ply, .glb\n"
    "  or .gltf (any letter case) a closed solid: binary STL, Wavefront OBJ, binary\n"
    "  PLY, glTF binary or glTF JSON with its .bin; any other name a POV-Ray include.\n"
    "Options, anywhere before \"--\", which ends them:\n"
    "  --bore R    make the solid a thick tube with a bore of radius R (the solids)\n"
    "  --upright   put the field's first row on the top ring, so pictures read upright\n"
    "  --no-wrap   run the rows from the bottom ring to the top ring without wrapping\n"
    "  --smooth    interpolate between samples (average them where cells are larger)\n"
    "  --mesh2     write POV-Ray output as a smooth-shaded mesh2 object, Zeb_Mesh\n"
    "  --format K  write kind K whatever the name:\n"
    "              %s\n"
    "  --range LO:HI map stored values LO..HI onto 0..1 (LO > HI inverts; not clamped)\n"
    "  --normalise map the field's own finite minimum..maximum onto 0..1\n"
    "  --invert    use 1 - s for every sample s (after the two above): dark is high\n"
    "  --fill V    give missing samples (NaN, no-data) the stored value V, not the lowest valid one\n"
    "  --alpha A   a picture's alpha: ignore (the default), height, over-white, over-black\n"
    "  --arc DEG   span DEG degrees (0 < DEG <= 360), the cut edges closed in solids\n"
    "  --mirror    reflect the mesh in the xz plane (y becomes -y), faces kept outward\n"
    "  --up A      the axis written as up: z (the default) or y, as (x, z, -y)\n"
    "  --var NAME  read the MAT version 5 variable NAME (default: the first numeric matrix of 2 x 2 or more)\n"
    "  --per-sample one vertex a sample: n_circum = xsize (xsize - 1 over an arc),\n"
    "              n_high = ysize (ysize - 1 with --no-wrap), unless given\n"
    "  --square    the height that makes cells square at the mean radius, unless given\n"
    "  --cell S    n_circum and n_high (those not given) for cells at most S wide and high\n"
    "  --uv        add texture coordinates (OBJ, PLY, mesh2; glTF always has them)\n"
    "  --normals   add smooth vertex normals (OBJ, PLY; mesh2 and glTF always have them)\n"
    "  --texture IMAGE  map the PNG or JPEG picture IMAGE (implies --uv): an OBJ's .mtl\n"
    "              names it, a glTF binary holds it, a PLY's comment names it\n"
    "  --preview FILE.png  also write a shaded picture of the mesh, looking at the\n"
    "              picture's middle from outside, z up\n"
    "  --preview-size N  the preview's width and height in pixels (default 800)\n"
    "  --threads N format and write on N threads beside the calling one (default:\n"
    "              CPUs less one: at most 3 for raw and POV-Ray, 4 for glTF, 6 for\n"
    "              OBJ, mesh2 and PLY with --normals, 2 for STL and other PLY)\n"
    "  --quiet     print nothing on standard output when the run succeeds\n"
    "  --help      print this text on standard output\n"
    "  --version   print the version\n"
    "  \"-\" as <infile> reads standard input; as <outfile>, writes standard output.\n";

// The --format words, in the table's order.
std::string format_names() {
    std::string names;
    for (const kind_record& record : kind_records())
        names += (names.empty() ? "" : ", ") + std::string(record.format_name);
    return names;
}

const std::string& usage_text() {
    static const std::string text = zeb::format_message(usage_format, format_names().c_str());
    return text;
}

// What the options set.
struct options {
    double bore = 0.0;
    unsigned threads = 0;  // 0: the default
    std::optional<mesh_kind> format;
    bool quiet = false;
    bool upright = false;
    bool no_wrap = false;
    bool smooth = false;
    bool mesh2 = false;
    bool normalise = false;
    bool invert = false;
    bool per_sample = false;
    bool square = false;
    bool mirror = false;
    bool up_y = false;
    bool uv = false;
    bool normals = false;
    const char* texture = nullptr;
    const char* preview = nullptr;
    int preview_size = 800;
    double arc = 360.0;
    std::optional<value_range> range;
    std::optional<double> fill;
    std::optional<double> cell;
    alpha_use alpha = alpha_use::ignore;
    const char* variable = nullptr;
};

struct flag_option {
    const char* name;
    bool options::*flag;
};

constexpr flag_option flag_options[] = {
    {"--quiet", &options::quiet},         {"--upright", &options::upright}, {"--no-wrap", &options::no_wrap},
    {"--smooth", &options::smooth},       {"--mesh2", &options::mesh2},     {"--normalise", &options::normalise},
    {"--normalize", &options::normalise}, {"--invert", &options::invert},   {"--per-sample", &options::per_sample},
    {"--square", &options::square},       {"--mirror", &options::mirror},   {"--uv", &options::uv},
    {"--normals", &options::normals},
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
    zeb::say(zeb::line_kind::error, format, text);
    zeb::say_text(zeb::line_kind::error, usage_text());
    fatal(1);
}

// A whole number from `low` to `high`, or the usage failure `message`.
long parse_whole_number(const char* text, long low, long high, const char* message) {
    char* end = nullptr;
    const long value = std::strtol(text, &end, 10);
    if (end == text || *end != '\0' || value < low || value > high) fail_usage(message, text);
    return value;
}

unsigned parse_threads(const char* text) {
    return static_cast<unsigned>(
        parse_whole_number(text, 1, 256, "zeb: --threads needs a whole number from 1 to 256, not %s\n"));
}

// One less than the hardware threads this process may run on
// (usable_cpus), from 1 to 16: the calling thread takes the last one, and
// formats and writes pieces as the others do. A mesh takes at most
// default_mesh_threads of them; the preview takes them all.
unsigned default_threads() { return std::clamp(usable_cpus(), 2u, 17u) - 1; }

// The most threads a kind keeps busy by default (its record says why); a
// given --threads is taken as it is.
unsigned default_mesh_threads(const cylinder_mesh& mesh, mesh_kind kind) {
    const kind_record& record = record_of(kind);
    return mesh.normals ? record.default_threads_with_normals : record.default_threads;
}

double parse_bore(const char* text) {
    char* end = nullptr;
    const double value = std::strtod(text, &end);
    if (end == text || *end != '\0' || !std::isfinite(value)) fail_usage("zeb: --bore needs a number, not %s\n", text);
    if (!(value > 0.0)) fail_usage("zeb: --bore needs a radius above 0, not %s\n", text);
    return value;
}

// "LO:HI", two different finite numbers.
value_range parse_range(const char* text) {
    if (const std::optional<value_range> range = range_from_text(text)) return *range;
    fail_usage("zeb: --range needs LO:HI, two different finite numbers, not %s\n", text);
}

alpha_use parse_alpha(const char* text) {
    struct alpha_word {
        const char* word;
        alpha_use use;
    };
    constexpr alpha_word words[] = {{"ignore", alpha_use::ignore},
                                    {"height", alpha_use::height},
                                    {"over-white", alpha_use::over_white},
                                    {"over-black", alpha_use::over_black}};
    for (const alpha_word& w : words)
        if (std::strcmp(text, w.word) == 0) return w.use;
    fail_usage("zeb: --alpha needs ignore, height, over-white or over-black, not %s\n", text);
}

double parse_cell(const char* text) {
    char* end = nullptr;
    const double value = std::strtod(text, &end);
    if (end == text || *end != '\0' || !(value > 0.0) || !std::isfinite(value))
        fail_usage("zeb: --cell needs a size above 0, not %s\n", text);
    return value;
}

double parse_fill(const char* text) {
    char* end = nullptr;
    const double value = std::strtod(text, &end);
    if (end == text || *end != '\0' || !std::isfinite(value))
        fail_usage("zeb: --fill needs a finite number, not %s\n", text);
    return value;
}

double parse_arc(const char* text) {
    char* end = nullptr;
    const double value = std::strtod(text, &end);
    if (end == text || *end != '\0' || !(value > 0.0 && value <= 360.0))
        fail_usage("zeb: --arc needs a number of degrees above 0 and at most 360, not %s\n", text);
    return value;
}

int parse_preview_size(const char* text) {
    return static_cast<int>(parse_whole_number(
        text, 16, 8192, "zeb: --preview-size needs a whole number of pixels from 16 to 8192, not %s\n"));
}

mesh_kind parse_format(const char* text) {
    if (const std::optional<mesh_kind> kind = kind_from_format(text)) return *kind;
    zeb::say(zeb::line_kind::error, "zeb: --format needs one of %s, not %s\n", format_names().c_str(), text);
    zeb::say_text(zeb::line_kind::error, usage_text());
    fatal(1);
}

[[noreturn]] void missing_value(const char* name) { fail_usage("zeb: %s needs a value\n", name); }

const char* option_value(const char* name, int argc, char** argv, int& i) {
    return zeb::option_value(name, argc, argv, i, missing_value);
}

// What the command line says: the options, wherever they stand before a
// "--", and the other arguments in their order.
struct command_line {
    options chosen;
    std::vector<char*> arguments;
    bool exit_now = false;  // --help or --version has been answered
};

// Reads one option at argv[i] (moving i past its value); false when it has
// answered --help or --version.
bool read_option(int argc, char** argv, int& i, options& chosen) {
    const std::string option = argv[i];
    if (option == "--help" || option == "--version") {
        std::fputs(option == "--help" ? usage_text().c_str() : "zeb " ZEB_VERSION "\n", stdout);
        return false;
    }
    if (set_flag(option, chosen)) return true;
    if (const char* value = option_value("--bore", argc, argv, i)) {
        chosen.bore = parse_bore(value);
    } else if (const char* count = option_value("--threads", argc, argv, i)) {
        chosen.threads = parse_threads(count);
    } else if (const char* kind = option_value("--format", argc, argv, i)) {
        chosen.format = parse_format(kind);
    } else if (const char* name = option_value("--var", argc, argv, i)) {
        chosen.variable = name;
    } else if (const char* degrees = option_value("--arc", argc, argv, i)) {
        chosen.arc = parse_arc(degrees);
    } else if (const char* axis = option_value("--up", argc, argv, i)) {
        if (std::strcmp(axis, "y") != 0 && std::strcmp(axis, "z") != 0)
            fail_usage("zeb: --up needs y or z, not %s\n", axis);
        chosen.up_y = axis[0] == 'y';
    } else if (const char* alpha = option_value("--alpha", argc, argv, i)) {
        chosen.alpha = parse_alpha(alpha);
    } else if (const char* cell = option_value("--cell", argc, argv, i)) {
        chosen.cell = parse_cell(cell);
    } else if (const char* fill = option_value("--fill", argc, argv, i)) {
        chosen.fill = parse_fill(fill);
    } else if (const char* range = option_value("--range", argc, argv, i)) {
        chosen.range = parse_range(range);
    } else if (const char* picture = option_value("--texture", argc, argv, i)) {
        chosen.texture = picture;
        chosen.uv = true;
    } else if (const char* preview = option_value("--preview", argc, argv, i)) {
        chosen.preview = preview;
    } else if (const char* size = option_value("--preview-size", argc, argv, i)) {
        chosen.preview_size = parse_preview_size(size);
    } else {
        fail_usage("zeb: unknown option %s\n", argv[i]);
    }
    return true;
}

command_line parse_command_line(int argc, char** argv) {
    command_line line;
    bool options_ended = false;
    for (int i = 1; i < argc; ++i) {
        const bool is_option = !options_ended && std::strncmp(argv[i], "--", 2) == 0;
        if (!is_option) {
            line.arguments.push_back(argv[i]);
        } else if (std::strcmp(argv[i], "--") == 0) {
            options_ended = true;
        } else if (!read_option(argc, argv, i, line.chosen)) {
            line.exit_now = true;
            return line;
        }
    }
    if (line.chosen.range && line.chosen.normalise)
        fail_usage("zeb: %s and --normalise cannot be used together\n", "--range");
    if (line.chosen.cell && (line.chosen.per_sample || line.chosen.square))
        fail_usage("zeb: --cell chooses the counts itself; it cannot be used with %s\n",
                   line.chosen.per_sample ? "--per-sample" : "--square");
    return line;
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

// args[0] and args[1] are the names; up to five numbers follow.
void parse_numbers(std::size_t count, char* const* args, cylinder_mesh& mesh) {
    if (count > 2) mesh.rad1 = parse_length(args[2], "rad1");
    // zeb photo.png out.stl 20 keeps the default rad2 of 2: higher samples
    // then lie nearer the axis, which is seldom what was meant.
    if (count == 3 && mesh.rad1 > mesh.rad2)
        zeb::say(zeb::line_kind::error,
                 "Warning: rad1 %s is above the default rad2 of %s, which was not given: higher samples lie nearer "
                 "the axis; give rad2 as well\n",
                 zeb::shortest_text(mesh.rad1).c_str(), zeb::shortest_text(mesh.rad2).c_str());
    if (count > 3) mesh.rad2 = parse_length(args[3], "rad2");
    if (count > 4) mesh.height = parse_length(args[4], "height");
    if (count > 5) mesh.n_circum = parse_count(args[5], "n_circum");
    if (count > 6) mesh.n_high = parse_count(args[6], "n_high");
}

constexpr std::uint64_t progress_triangles = 4000000;

std::uint64_t triangle_count(const cylinder_mesh& mesh, mesh_kind kind) {
    if (is_solid(kind)) return count_solid(mesh).triangles;
    if (mesh.n_circum < 1 || mesh.n_high < 1) return 0;
    return 2 * static_cast<std::uint64_t>(mesh.n_circum) * static_cast<std::uint64_t>(mesh.n_high);
}

// Ends the run with a message that is already whole text.
[[noreturn]] void stop(const std::string& message) {
    zeb::say_text(zeb::line_kind::error, message);
    fatal(1);
}

mesh_kind chosen_kind(const options& chosen, const std::string& out_name) {
    // A mesh format zeb does not write would otherwise be POV-Ray text
    // under a name a slicer or modeller then fails to load.
    if (const char* format = unwritten_mesh_format(out_name.c_str()); format != nullptr && !chosen.format)
        fail(
            "zeb: %s names a %s file, which zeb does not write; it writes %s (the kinds of --format), chosen by "
            "the name's ending (.raw, .stl, .obj, .ply, .glb; any other name is POV-Ray text) or by --format\n",
            out_name.c_str(), format, format_names().c_str());
    mesh_kind kind = chosen.format ? *chosen.format : kind_from_name(out_name.c_str());
    if (!chosen.mesh2) return kind;
    if (kind != KIND_POV && kind != KIND_MESH2) fail("zeb: --mesh2 needs a POV-Ray output, not %s\n", out_name.c_str());
    return KIND_MESH2;
}

// A solid with no height encloses nothing (or comes out inside out);
// `height_text` is the height as given.
void refuse_flat_solid(const cylinder_mesh& mesh, mesh_kind kind, const char* height_text) {
    if (is_solid(kind) && !(mesh.height > 0.0)) fail("zeb: a solid needs a height above 0, not %s\n", height_text);
}

// What can be refused before the input is read.
void check_before_reading(const cylinder_mesh& mesh, mesh_kind kind, const std::string& in_name,
                          const std::string& out_name, const char* height_text) {
    if (mesh.bore > 0.0 && !is_solid(kind)) fail("zeb: --bore needs an STL, OBJ, PLY or glTF output\n");
    const bool attributes = record_of(kind).attributes;
    if (mesh.uv && !attributes) fail("zeb: --uv and --texture need an OBJ, PLY, mesh2 or glTF output\n");
    if (mesh.normals && !attributes) fail("zeb: --normals needs an OBJ, PLY, mesh2 or glTF output\n");
    if (kind == KIND_GLTF && named_descriptor(out_name.c_str(), true))
        fail("zeb: a glTF file names its buffer file beside it; give it a file name, not %s\n", out_name.c_str());
    if (mesh.texture != nullptr && kind == KIND_OBJ && !material_file_for(out_name.c_str()))
        fail("zeb: --texture with an OBJ needs an output name ending in .obj: its .mtl file is written beside it\n");
    refuse_flat_solid(mesh, kind, height_text);
    if (const std::optional<std::string> problem = numbers_problem(mesh, kind)) stop(*problem);
    if (same_file(in_name.c_str(), out_name.c_str()))
        fail("zeb: %s is the input file; choose another output name\n", out_name.c_str());
    if (mesh.texture != nullptr && same_destination(mesh.texture, false, out_name.c_str(), true))
        fail("zeb: %s is the texture; choose another output name\n", out_name.c_str());
    if (const int refusal = output_refusal(out_name.c_str())) {
        errno = refusal;
        fail_with_errno("Could not open output file ");
    }
}

// A descriptor's name, or a device or FIFO that exists: no file whose name
// says what it holds.
bool names_a_device(const char* name) {
    struct stat st {};
    return named_descriptor(name, true) || (stat(name, &st) == 0 && !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode));
}

// The files a run writes beside the mesh: an OBJ's material file when it
// has a texture, and the preview.
struct second_outputs {
    std::optional<std::string> material;
    std::optional<std::string> buffer;  // a glTF JSON file's .bin
    const char* preview = nullptr;
};

// A second output is a file of its own: not the input, the texture, the
// mesh or the other second output, by name or by identity (a hard or
// symbolic link to one of them), and its name can be written where the
// file that names it needs it. Checked before anything is read.
void check_second_outputs(const second_outputs& outputs, const cylinder_mesh& mesh, const std::string& in_name,
                          const std::string& out_name) {
    const auto clashes = [&](const char* name) {
        return same_destination(in_name.c_str(), false, name, true) ||
               (mesh.texture != nullptr && same_destination(mesh.texture, false, name, true)) ||
               same_destination(out_name.c_str(), true, name, true);
    };
    if (outputs.material) {
        const char* material = outputs.material->c_str();
        // The OBJ's mtllib line names the file; OBJ readers split it at
        // blanks and end it at a line break.
        if (std::filesystem::path(*outputs.material).filename().string().find_first_of(" \t\r\n") != std::string::npos)
            fail(
                "zeb: the material file %s would be named by the OBJ's mtllib line, which cannot hold a blank or a "
                "line break; choose an output name without them\n",
                material);
        if (clashes(material) ||
            (outputs.preview != nullptr && same_destination(outputs.preview, true, material, true)))
            fail("zeb: the material file %s is another file of this run; choose another output name\n", material);
        if (const int refusal = output_refusal(material)) {
            errno = refusal;
            fail_with_errno("Could not open output file ");
        }
    }
    if (outputs.buffer) {
        const char* buffer = outputs.buffer->c_str();
        if (clashes(buffer) || (outputs.preview != nullptr && same_destination(outputs.preview, true, buffer, true)) ||
            (outputs.material && same_destination(outputs.material->c_str(), true, buffer, true)))
            fail("zeb: the glTF buffer file %s is another file of this run; choose another output name\n", buffer);
        if (const int refusal = output_refusal(buffer)) {
            errno = refusal;
            fail_with_errno("Could not open output file ");
        }
    }
    if (const char* preview = outputs.preview) {
        if (clashes(preview)) fail("zeb: --preview needs a file of its own, not %s\n", preview);
        if (!ends_with_any_case(preview, ".png") && !names_a_device(preview))
            fail("zeb: --preview writes a PNG picture; its name must end in .png, not %s\n", preview);
        if (const int refusal = output_refusal(preview)) {
            errno = refusal;
            fail_with_errno("Could not open output file ");
        }
    }
}

// The picture's bytes, which must be a PNG or a JPEG file of at most
// 1 GiB (a glTF binary holds less than 4 GiB in all); its name goes into
// the output's text, so it holds no line break. The signature is read
// first, so that a stream that is no picture (/dev/zero) ends at once.
std::string read_texture(const char* name) {
    if (std::strpbrk(name, "\r\n") != nullptr) fail("zeb: a texture's name cannot hold a line break\n");
    const std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(name, "rb"), std::fclose);
    if (!file) fail("zeb: cannot read the texture %s: %s\n", name, std::strerror(errno));
    constexpr std::size_t largest = std::size_t{1} << 30;
    std::string bytes(8, '\0');
    bytes.resize(std::fread(bytes.data(), 1, bytes.size(), file.get()));
    if (picture_media_type(bytes) == nullptr && !std::ferror(file.get()))
        fail("zeb: the texture %s is not a PNG or JPEG picture\n", name);
    char chunk[65536];
    for (std::size_t got; bytes.size() <= largest && (got = std::fread(chunk, 1, sizeof chunk, file.get())) > 0;)
        bytes.append(chunk, got);
    if (std::ferror(file.get())) fail("zeb: cannot read the texture %s: %s\n", name, std::strerror(errno));
    if (bytes.size() > largest) fail("zeb: the texture %s is larger than 1 GiB\n", name);
    return bytes;
}

void echo(const std::string& in_name, const std::string& out_name, const cylinder_mesh& mesh) {
    zeb::say(zeb::line_kind::report, "%s->%s radius(%1.3g..%1.3g) height %1.3g vertices(%dx%d)\n", in_name.c_str(),
             out_name.c_str(), mesh.rad1, mesh.rad2, mesh.height, mesh.n_circum, mesh.n_high);
}

// --cell: the counts not given, so that no cell is wider or higher than
// `size`: round the outer surface (the larger radius over the arc) and up
// the height.
void counts_from_cell(cylinder_mesh& mesh, double size, std::size_t given) {
    const auto count = [&](double length, const char* what) {
        const double cells = std::ceil(std::fabs(length) / size);
        if (!(cells <= 2147483647.0))
            fail("zeb: --cell %s needs %s cells for %s; a count holds at most 2147483647\n",
                 zeb::shortest_text(size).c_str(), zeb::shortest_text(cells).c_str(), what);
        return static_cast<std::int32_t>(std::max(1.0, cells));
    };
    const double outer = std::max(std::fabs(mesh.rad1), std::fabs(mesh.rad2));
    if (given <= 5) mesh.n_circum = count(mesh.arc / 360 * 2 * M_PI * outer, "the circumference");
    if (given <= 6) mesh.n_high = count(mesh.height, "the height");
}

// --per-sample and --square, for the numbers not given (`given` counts the
// names and numbers on the command line).
void size_from_field(cylinder_mesh& mesh, const options& chosen, std::size_t given, std::uint32_t xsize,
                     std::uint32_t ysize, const std::string& in_name) {
    if (chosen.per_sample) {
        const std::uint32_t rows = mesh.no_wrap && ysize > 0 ? ysize - 1 : ysize;
        if (xsize > INT32_MAX || rows > INT32_MAX)
            fail("zeb: %s has more samples than a mesh's counts can hold\n", in_name.c_str());
        // An arc samples column m at m * (xsize - 1) / n_circum, from the
        // picture's first column to its last: a vertex column a sample
        // takes one cell fewer than the samples, as rows do without wrapping.
        const std::uint32_t columns = full_turn(mesh) || xsize < 2 ? xsize : xsize - 1;
        if (given <= 5) mesh.n_circum = static_cast<std::int32_t>(columns);
        if (given <= 6) mesh.n_high = static_cast<std::int32_t>(rows);
    }
    // Cells as tall as they are wide at the mean radius.
    if (chosen.square && given <= 4 && mesh.n_circum >= 1)
        mesh.height = mesh.arc / 360 * 2 * M_PI * (mesh.rad1 + mesh.rad2) / 2 * mesh.n_high / mesh.n_circum;
}

// Missing samples (NaN) take the lowest valid sample or --fill's value, with
// a warning that counts them; the raw triangle file keeps them as they are.
void fill_missing_samples(zeb::heightfield& field, const options& chosen, mesh_kind kind, const std::string& in_name) {
    if (kind == KIND_RAW) return;
    const filled_samples filled = fill_missing(field, chosen.fill);
    if (filled.count == 0) return;
    const auto count = static_cast<unsigned long long>(filled.count);
    if (!filled.value)
        fail(
            "zeb: %s holds no sample that is a number, so its %llu missing samples have no value to take; give "
            "--fill VALUE\n",
            in_name.c_str(), count);
    const std::string value = zeb::shortest_text(static_cast<float>(*filled.value));
    if (chosen.fill)
        zeb::say(zeb::line_kind::error,
                 "Warning: %s holds %llu missing samples (NaN or no-data); they take %s (--fill)\n", in_name.c_str(),
                 count, value.c_str());
    else
        zeb::say(zeb::line_kind::error,
                 "Warning: %s holds %llu samples that are not a number; they take %s, the lowest valid sample\n",
                 in_name.c_str(), count, value.c_str());
}

void map_field_values(zeb::heightfield& field, const options& chosen, const std::string& in_name) {
    if (!chosen.range && !chosen.normalise && !chosen.invert) return;
    const value_mapping mapping{chosen.range, chosen.normalise, chosen.invert};
    const std::optional<value_range> mapped = map_values(field, mapping);
    if (!chosen.normalise) return;
    if (mapped)
        zeb::say(zeb::line_kind::report, "%s: values %s..%s mapped onto 0..1\n", in_name.c_str(),
                 zeb::shortest_text(static_cast<float>(mapped->low)).c_str(),
                 zeb::shortest_text(static_cast<float>(mapped->high)).c_str());
    else
        zeb::say(zeb::line_kind::report, "%s: no finite values to normalise\n", in_name.c_str());
}

// args: <infile> <outfile> [numbers].
int convert(const std::vector<char*>& args, const options& chosen) {
    if (args.size() < 2 || args.size() > 7) {
        zeb::say_text(zeb::line_kind::error, usage_text());
        return 1;
    }
    const std::string in_name = args[0];
    const std::string out_name = args[1];
    cylinder_mesh mesh;
    mesh.bore = chosen.bore;
    mesh.upright = chosen.upright;
    mesh.no_wrap = chosen.no_wrap;
    mesh.smooth = chosen.smooth;
    mesh.mirror = chosen.mirror;
    mesh.up_y = chosen.up_y;
    mesh.arc = chosen.arc;
    mesh.uv = chosen.uv;
    mesh.normals = chosen.normals;
    mesh.texture = chosen.texture;
    parse_numbers(args.size(), args.data(), mesh);
    if (chosen.cell) counts_from_cell(mesh, *chosen.cell, args.size());
    const mesh_kind kind = chosen_kind(chosen, out_name);
    check_before_reading(mesh, kind, in_name, out_name, args.size() > 4 ? args[4] : "1");
    second_outputs seconds;
    if (mesh.texture != nullptr && kind == KIND_OBJ) seconds.material = material_file_for(out_name.c_str());
    if (kind == KIND_GLTF) seconds.buffer = gltf_buffer_file(out_name.c_str());
    seconds.preview = chosen.preview;
    check_second_outputs(seconds, mesh, in_name, out_name);
    const std::string texture = chosen.texture != nullptr ? read_texture(chosen.texture) : std::string();
    mesh.texture_bytes = texture;
    // A phone's photo is stored turned, and shown (and read into heights)
    // upright: the texture's coordinates follow its orientation.
    if (chosen.texture != nullptr && picture_media_type(texture) == std::string_view("image/jpeg"))
        mesh.texture_orientation = jpeg_orientation(texture);

    // Sizes taken from the field are known only once it is read: the echo
    // line then follows the reader's lines, to show the values used.
    const bool sized_by_field = chosen.per_sample || chosen.square;
    if (!sized_by_field) echo(in_name, out_name, mesh);

    zeb::heightfield field;
    std::uint32_t xsize = 0, ysize = 0;
    read_options reading;
    reading.variable = chosen.variable;
    reading.alpha = chosen.alpha;
    // With --fill, no-data samples wait as NaN for its value (the raw file
    // takes what the readers give, as it always has).
    reading.keep_nodata = chosen.fill.has_value() && kind != KIND_RAW;
    const int status = chosen.variable != nullptr || chosen.alpha != alpha_use::ignore || chosen.fill
                           ? zeb::load_field(field, xsize, ysize, in_name.c_str(), reading)
                           : zeb::load_by_extension(field, xsize, ysize, in_name.c_str());
    if (status != 0) return status;
    if (sized_by_field) {
        size_from_field(mesh, chosen, args.size(), xsize, ysize, in_name);
        echo(in_name, out_name, mesh);
        refuse_flat_solid(mesh, kind, zeb::shortest_text(mesh.height).c_str());
        if (const std::optional<std::string> problem = numbers_problem(mesh, kind)) stop(*problem);
    }
    zeb::say(zeb::line_kind::report, "%s: [%d x %d] \n", in_name.c_str(), static_cast<int>(xsize),
             static_cast<int>(ysize));
    fill_missing_samples(field, chosen, kind, in_name);
    map_field_values(field, chosen, in_name);

    const bool has_cells = mesh.n_circum >= 1 && mesh.n_high >= 1;
    if (has_cells && (xsize == 0 || ysize == 0))
        fail("zeb: %s holds no samples; a mesh needs at least one\n", in_name.c_str());
    mesh.field = field.data();
    mesh.xsize = xsize;
    mesh.ysize = ysize;
    if (const std::optional<std::string> problem = mesh_problem(mesh, kind)) stop(*problem);

    zeb::say_text(zeb::line_kind::report, progress_message(kind));
    output_options output;
    const unsigned threads = chosen.threads != 0 ? chosen.threads : default_threads();
    output.threads = chosen.threads != 0 ? threads : std::min(threads, default_mesh_threads(mesh, kind));
    // A progress line only where a person watches a long run.
    output.progress = isatty(STDERR_FILENO) != 0 && triangle_count(mesh, kind) > progress_triangles;
    const int written = write_cylinder(mesh, kind, out_name.c_str(), output);
    if (written != 0) return written;
    zeb::say_text(zeb::line_kind::report, "\n");
    if (chosen.preview != nullptr) {
        zeb::say(zeb::line_kind::report, "Preview %s: %d x %d\n", chosen.preview, chosen.preview_size,
                 chosen.preview_size);
        return write_preview(mesh, kind, chosen.preview, chosen.preview_size, threads);
    }
    return 0;
}

int run(command_console& console, void* context) {
    auto& line = *static_cast<command_line*>(context);
    console.quiet = line.chosen.quiet;
    // The mesh or the preview on standard output: every console line goes
    // to standard error, so that the data stream holds nothing else.
    console.data_on_stdout = (line.arguments.size() >= 2 && zeb::writes_standard_output(line.arguments[1])) ||
                             (line.chosen.preview != nullptr && zeb::writes_standard_output(line.chosen.preview));
    return convert(line.arguments, line.chosen);
}

int parse_and_run(command_console& console, void* context) {
    auto& argv = *static_cast<std::pair<int, char**>*>(context);
    command_line line = parse_command_line(argv.first, argv.second);
    if (line.exit_now) return 0;
    return run(console, &line);
}

}  // namespace

int zeb_main(int argc, char** argv) {
    command_console console;
    std::pair<int, char**> args{argc, argv};
    return run_with_console(console, "zeb", parse_and_run, &args);
}

void dump_heightfield(const zeb::heightfield& field, std::uint32_t xsize, std::uint32_t ysize) {
    std::printf("Heightfield array: %dx%d\n", static_cast<int>(xsize), static_cast<int>(ysize));
    for (std::uint32_t y = 0; y < ysize; ++y) {
        std::printf("%d:", static_cast<int>(y));
        for (std::uint32_t x = 0; x < xsize; ++x)
            std::printf(" %1.2f", static_cast<double>(field[static_cast<std::size_t>(y) * xsize + x]));
        std::printf("\n");
    }
}

}  // namespace zeb
