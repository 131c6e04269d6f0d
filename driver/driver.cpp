#include "driver/driver.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "driver/params.h"
#include "fieldio/fieldio.h"
#include "mesh/cylinder.h"

namespace {

constexpr const char* usage_text =
    "zeb: An HF -> Cylindrical HF converter v0.1b\n"
    "Usage: zeb <infile> <outfile> <rad1> <rad2> <height> <n_circum> <n_high>\n"
    "  Available input formats: PGM|MAT|GIF|POT|TGA, output RAW or INC triangles.\n"
    "  Determines filetype based on extension, eg:  zeb file1.tga file1.inc\n"
    "  POT,TGA are 16-bit formats, MAT is Matlab floating point format.\n"
    "  rad1 and rad2 are minimum and maximum radii of resulting bumpy cylinder\n"
    "  height is height of cylinder, which starts at z=0 and extends to z=height\n"
    "  n_circum and n_high are vertices in circumferential and vertical directions\n";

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

void parse_numbers(int argc, char** argv) {
    zeb::rad1 = 1.0;
    zeb::rad2 = 2.0;
    zeb::height = 1.0;
    zeb::n_circum = 10;
    zeb::n_high = 10;
    if (argc > 3) zeb::rad1 = parse_length(argv[3], "rad1");
    if (argc > 4) zeb::rad2 = parse_length(argv[4], "rad2");
    if (argc > 5) zeb::height = parse_length(argv[5], "height");
    if (argc > 6) zeb::n_circum = parse_count(argv[6], "n_circum");
    if (argc > 7) zeb::n_high = parse_count(argv[7], "n_high");
}

bool ends_with(const std::string& name, const char* extension) {
    return name.size() >= 4 && name.compare(name.size() - 4, 4, extension) == 0;
}

int run(int argc, char** argv) {
    if (argc < 3 || argc > 8) {
        std::fputs(usage_text, stderr);
        return 1;
    }
    const std::string in_name = argv[1];
    const std::string out_name = argv[2];
    parse_numbers(argc, argv);
    std::printf("%s->%s radius(%1.3g..%1.3g) height %1.3g vertices(%dx%d)\n", in_name.c_str(), out_name.c_str(),
                zeb::rad1, zeb::rad2, zeb::height, zeb::n_circum, zeb::n_high);
    std::fflush(stdout);

    std::optional<int> type = type_from_extension(in_name.c_str());
    if (!type) {
        std::fprintf(stderr, "Warning: %s has a missing or unknown file extension\n", argv[1]);
        type = TYPE_PGM;
    }
    zeb::raw_output = ends_with(out_name, ".raw") ? 1 : 0;

    const int status = load_heightfield(zeb::heightfield, zeb::xsize, zeb::ysize, in_name.c_str(), *type);
    if (status != 0) return status;
    std::printf("%s: [%d x %d] \n", in_name.c_str(), static_cast<int>(zeb::xsize), static_cast<int>(zeb::ysize));

    const bool has_cells = zeb::n_circum >= 1 && zeb::n_high >= 1;
    if (has_cells && (zeb::xsize == 0 || zeb::ysize == 0)) {
        std::fflush(stdout);
        fail("zeb: %s holds no samples; a mesh needs at least one\n", in_name.c_str());
    }
    zeb::rad_range = zeb::rad2 - zeb::rad1;
    zeb::x_step = static_cast<double>(zeb::xsize) / zeb::n_circum;
    zeb::y_step = static_cast<double>(zeb::ysize) / zeb::n_high;

    std::fputs(zeb::raw_output == 1 ? "Generating raw triangle file..." : "Generating POV .inc triangle file...", stdout);
    std::fflush(stdout);
    write_cylinder(out_name.c_str());
    std::fputs("\n", stdout);
    return 0;
}

}  // namespace

int zeb_main(int argc, char** argv) {
    int status;
    try {
        status = run(argc, argv);
    } catch (const fatal_error& error) {
        status = error.status;
    }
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
