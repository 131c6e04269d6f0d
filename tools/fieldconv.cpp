// fieldconv: converts a heightfield between the library's file formats,
// each chosen by the four-character extension of its name (or, for the
// output, by --format).
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "fieldio/command_console.h"
#include "fieldio/field_values.h"
#include "fieldio/fieldio.h"
#include "fieldio/format_table.h"
#include "fieldio/report.h"

namespace zeb {
namespace {

// The usage text; the list of written formats comes from the format table.
constexpr const char* usage_format =
    "Usage: fieldconv <infile> <outfile>\n"
    "  Converts a heightfield between formats, chosen by file extension:\n"
    "  .pgm (PGM, written as ASCII P2), .pg8 (PGM, written as binary P5), .gif (8-bit GIF),\n"
    "  .pot (16-bit POT), .tga (16-bit Targa), .mat (Matlab Level 4), .oct (Octave text),\n"
    "  .png (PNG: any grey, palette or colour PNG read, written as 16-bit grey),\n"
    "  .tif/.tiff (TIFF: grey, palette, colour, 1 to 32-bit and float read; written as 32-bit float),\n"
    "  .jpg/.jpeg (JPEG, read only); .mat holding a MAT version 5 file is read too;\n"
    "  .asc (ESRI ASCII grid), .hgt (SRTM tile), .bmp and .webp are read only.\n"
    "  Input other than .pot and .tga is recognised by its content.\n"
    "  \"-\" as <infile> reads standard input; as <outfile>, writes standard output.\n"
    "Options, anywhere before \"--\", which ends them:\n"
    "  --format EXT  write the format of extension EXT (%s)\n"
    "  --var NAME    read the MAT version 5 variable NAME\n"
    "  --range LO:HI map stored values LO..HI onto 0..1 before writing (LO > HI inverts)\n"
    "  --normalise   map the field's own finite minimum..maximum onto 0..1\n"
    "  --invert      use 1 - s for every sample s (after the two above)\n"
    "  --quiet       print nothing on standard output when the run succeeds\n"
    "  --help        print this text on standard output\n"
    "  --version     print the version\n";

// Fills the %s of usage_format with the names of the written formats. The text is built on the
// first call and kept, so the returned reference stays valid.
const std::string& usage_text() {
    static const std::string text = zeb::format_message(usage_format, zeb::written_format_names(", ").c_str());
    return text;
}

// What the arguments asked for, before any file is touched. The names and the variable are
// pointers into argv, not copies, so argv must outlive this. An empty format means that the output
// name's extension decides.
struct command_line {
    std::vector<const char*> names;
    std::optional<int> format;
    const char* variable = nullptr;
    bool quiet = false;
    bool exit_now = false;
    // The value options, with zeb's meaning: the image formats hold 0..1,
    // so a DEM in metres is mapped before it is written as one.
    value_mapping mapping;
};

// Prints one message and then the usage text, both as errors, and ends with status 1. The format
// must hold exactly one %s, since text is the only argument passed for it.
[[noreturn]] void fail_usage(const char* format, const char* text) {
    zeb::say(zeb::line_kind::error, format, text);
    zeb::say_text(zeb::line_kind::error, usage_text());
    fatal(1);
}

// Handed to option_value as the function to call for an option that lacks its value.
[[noreturn]] void missing_value(const char* name) { fail_usage("fieldconv: %s needs a value\n", name); }

// EXT is taken as the name ".EXT" would be; only the formats that are
// written.
int parse_format(const char* text) {
    const std::string extension = std::string(".") + text;
    // The length test comes before the lookup: "png" becomes ".png", four characters, and is
    // looked up, while "tiff" becomes ".tiff" and is refused even though such a file name is
    // accepted. A format without a write function is refused in the same way.
    const zeb::field_format* format = extension.size() == 4 ? zeb::format_of_name(extension.c_str()) : nullptr;
    if (format == nullptr || format->write == nullptr) {
        const std::string names = zeb::written_format_names(", ");
        zeb::say(zeb::line_kind::error, "fieldconv: --format needs one of %s, not %s\n", names.c_str(), text);
        zeb::say_text(zeb::line_kind::error, usage_text());
        fatal(1);
    }
    return format->type;
}

// Options may stand anywhere before a "--"; --format and --var take their
// value as "--format EXT" or "--format=EXT".
command_line parse_command_line(int argc, char** argv) {
    command_line line;
    bool options_ended = false;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        // rfind with position 0 tests only for a prefix. A lone "-" is therefore a name, and so is
        // "-x"; after "--" even "--quiet" is taken as a file name.
        if (options_ended || argument.rfind("--", 0) != 0) {
            line.names.push_back(argv[i]);
        } else if (argument == "--") {
            options_ended = true;
        } else if (argument == "--help" || argument == "--version") {
            // Returns at once, so arguments after this one are not checked, but a bad option
            // before it has already ended the run.
            std::fputs(argument == "--help" ? usage_text().c_str() : "fieldconv " ZEB_VERSION "\n", stdout);
            line.exit_now = true;
            return line;
        } else if (argument == "--quiet") {
            line.quiet = true;
        } else if (argument == "--normalise" || argument == "--normalize") {
            line.mapping.normalise = true;
        } else if (argument == "--invert") {
            // option_value gives null when the argument is not the named option, which lets the
            // chain go on to the next one. An argument that no branch takes ends up as an unknown
            // option.
            line.mapping.invert = true;
        } else if (const char* range = option_value("--range", argc, argv, i, missing_value)) {
            line.mapping.range = range_from_text(range);
            if (!line.mapping.range)
                fail_usage("fieldconv: --range needs LO:HI, two different finite numbers, not %s\n", range);
        } else if (const char* format = option_value("--format", argc, argv, i, missing_value)) {
            line.format = parse_format(format);
        } else if (const char* variable = option_value("--var", argc, argv, i, missing_value)) {
            line.variable = variable;
        } else {
            fail_usage("fieldconv: unknown option %s\n", argv[i]);
        }
    }
    // Both options choose which values become 0 and 1, so only one can hold. The test waits until
    // the loop has ended, so that their order on the command line makes no difference; --invert
    // may join either.
    if (line.mapping.range && line.mapping.normalise)
        fail_usage("fieldconv: %s and --normalise cannot be used together\n", "--range");
    return line;
}

// Checks everything that can be known from the names first, then loads, maps and saves. A refused
// output thus costs no reading of a large input. The result is the exit status.
int convert(const command_line& line) {
    if (line.names.size() != 2) {
        zeb::say_text(zeb::line_kind::error, usage_text());
        return 1;
    }
    const char* in_name = line.names[0];
    const char* out_name = line.names[1];
    // Writing over the input would destroy the data being converted, so this comes before either
    // file is opened here.
    if (same_file(in_name, out_name)) fail("fieldconv: %s is the input file; choose another output name\n", out_name);
    // Applies only to names that stand for an open descriptor; other names without a known
    // extension go on to the saving dispatch below.
    if (!line.format && zeb::named_descriptor(out_name, true) && !zeb::type_from_extension(out_name))
        fail("fieldconv: %s has no extension to choose a format by; name one with --format\n", out_name);
    // Refused before reading, with the message the format's writer gives.
    if (const int refusal = output_refusal(out_name)) {
        const zeb::field_format* format =
            line.format ? zeb::format_of_type(*line.format) : zeb::format_of_name(out_name);
        // Set directly before the reporting calls, which get only a name or a message and take the
        // reason from errno; the format lookup above could have changed it.
        errno = refusal;
        if (format != nullptr) format->refuse_output(out_name);
        // Reached when no format is known for the name, so that the refusal still ends the run.
        fail_with_errno("Could not open output file ");
    }
    zeb::heightfield field;
    std::uint32_t xsize = 0, ysize = 0;
    const int status = line.variable != nullptr ? zeb::load_variable(field, xsize, ysize, in_name, line.variable)
                                                : zeb::load_by_extension(field, xsize, ysize, in_name);
    // The loader's status becomes the exit status, and neither mapping nor saving sees a field
    // that failed to load.
    if (status != 0) return status;
    zeb::say(zeb::line_kind::report, "%s: [%d x %d] \n", in_name, static_cast<int>(xsize), static_cast<int>(ysize));
    if (line.mapping.range || line.mapping.normalise || line.mapping.invert) {
        // With --range 100:300 a sample of 150 becomes 0.25, and --invert then makes it 0.75. The
        // returned range is reported only for --normalise, where the user hasn't given the limits,
        // and only if there is one.
        const std::optional<value_range> mapped = map_values(field, line.mapping);
        if (line.mapping.normalise && mapped)
            zeb::say(zeb::line_kind::report, "%s: values %s..%s mapped onto 0..1\n", in_name,
                     zeb::shortest_text(static_cast<float>(mapped->low)).c_str(),
                     zeb::shortest_text(static_cast<float>(mapped->high)).c_str());
    }
    // A read-only format's name is refused by the saving dispatch; a
    // failure has printed its message.
    if (line.format) return zeb::save_heightfield(field, xsize, ysize, out_name, *line.format);
    // Without --format the extension of the output name picks the writer.
    return zeb::save_by_extension(field, xsize, ysize, out_name);
}

// The body that run_with_console calls. The context must point to the pair of argc and argv that
// main builds, because the cast can't check its type.
int parse_and_run(command_console& console, void* context) {
    auto& argv = *static_cast<std::pair<int, char**>*>(context);
    const command_line line = parse_command_line(argv.first, argv.second);
    if (line.exit_now) return 0;
    // Both console settings must be in place before convert, which prints its reports while it
    // runs.
    console.quiet = line.quiet;
    // The count is tested first, because names[1] exists only with two names; convert rejects
    // other counts itself.
    console.data_on_stdout = line.names.size() == 2 && zeb::writes_standard_output(line.names[1]);
    return convert(line);
}

}  // namespace
}  // namespace zeb

int main(int argc, char** argv) {
    // A file-size limit (ulimit -f) fails the write with EFBIG, which is
    // reported, instead of killing the run half-way.
    std::signal(SIGXFSZ, SIG_IGN);
    zeb::command_console console;
    // Lives in main's frame until run_with_console returns, so the pointer passed as context stays
    // valid for the whole run.
    std::pair<int, char**> args{argc, argv};
    return zeb::run_with_console(console, "fieldconv", zeb::parse_and_run, &args);
}
