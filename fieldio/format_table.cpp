#include "fieldio/format_table.h"

#include <cctype>
#include <cstring>

#include "fieldio/formats.h"
#include "fieldio/report.h"

namespace zeb {

namespace {

bool starts_with(const unsigned char* data, std::size_t size, const char* signature, std::size_t length) {
    return size >= length && std::memcmp(data, signature, length) == 0;
}

bool is_pgm(const unsigned char* head, std::size_t size) {
    return starts_with(head, size, "P5", 2) || starts_with(head, size, "P2", 2);
}
bool is_gif(const unsigned char* head, std::size_t size) { return starts_with(head, size, "GI", 2); }
bool is_png(const unsigned char* head, std::size_t size) {
    return starts_with(head, size, png_signature, sizeof png_signature);
}
bool is_jpeg(const unsigned char* head, std::size_t size) { return starts_with(head, size, "\xff\xd8\xff", 3); }
// Classic TIFF (42) and BigTIFF (43), either byte order.
bool is_tiff(const unsigned char* head, std::size_t size) {
    for (const char* tiff : {"II*\0", "MM\0*", "II+\0", "MM\0+"})
        if (starts_with(head, size, tiff, 4)) return true;
    return false;
}

// The PGM reader goes on after the two signature bytes.
int read_pgm_from(FILE* file, heightfield& field, std::uint32_t& xsize, std::uint32_t& ysize, const char* name,
                  const char*) {
    char signature[2];
    if (std::fread(signature, 1, 2, file) != 2) fail_with_errno("Could not read file");
    read_pgm(file, signature[1] == '5', field, xsize, ysize, name);
    return 0;
}

template <int (*Reader)(FILE*, heightfield&, std::uint32_t&, std::uint32_t&, const char*)>
int without_variable(FILE* file, heightfield& field, std::uint32_t& xsize, std::uint32_t& ysize, const char* name,
                     const char*) {
    return Reader(file, field, xsize, ysize, name);
}

int write_mat_topo(const heightfield& field, std::uint32_t xsize, std::uint32_t ysize, const char* name) {
    return write_mat(field, xsize, ysize, name, "topo");
}

int write_octave_topo(const heightfield& field, std::uint32_t xsize, std::uint32_t ysize, const char* name) {
    return write_octave(field, xsize, ysize, name, "topo");
}

[[noreturn]] void refuse_plain(const char*) { fail_with_errno("Could not open output file "); }
[[noreturn]] void refuse_targa(const char* name) { fail("Trouble opening TGA file %s\n", name); }
[[noreturn]] void refuse_mat(const char*) { fail_with_errno("Error opening file.\n"); }

// In the order fieldconv lists them. The historic eight extensions are
// distinct, so the order of matching them does not matter.
constexpr field_format format_table[] = {
    {"pgm",
     "PGM",
     TYPE_PGM,
     ".pgm",
     {},
     is_pgm,
     1,
     read_pgm_from,
     nullptr,
     write_pgm_ascii,
     "Writing PGM ascii...\n",
     refuse_plain,
     nullptr,
     nullptr},
    {"pg8",
     "PGM",
     TYPE_PG8,
     ".pg8",
     {},
     nullptr,
     0,
     read_pgm_from,
     nullptr,
     write_pgm_binary,
     "Writing PGM binary...\n",
     refuse_plain,
     nullptr,
     nullptr},
    {"gif",
     "GIF",
     TYPE_GIF,
     ".gif",
     {},
     is_gif,
     2,
     without_variable<read_gif_field_from>,
     nullptr,
     write_gif_field,
     "Writing GIF file...\n",
     refuse_plain,
     nullptr,
     nullptr},
    {"pot",
     "POT",
     TYPE_POT,
     ".pot",
     {},
     nullptr,
     0,
     without_variable<read_pot_from>,
     read_pot,
     write_pot,
     "Writing POT file...\n",
     refuse_plain,
     nullptr,
     nullptr},
    {"tga",
     "TGA",
     TYPE_TGA,
     ".tga",
     {},
     nullptr,
     0,
     without_variable<read_tga16_from>,
     read_tga16,
     write_tga16,
     "Writing TGA file...\n",
     refuse_targa,
     nullptr,
     nullptr},
    {"mat",
     "MAT",
     TYPE_MAT,
     ".mat",
     {},
     nullptr,
     0,
     without_variable<read_mat_from>,
     nullptr,
     write_mat_topo,
     "Writing Matlab file...\n",
     refuse_mat,
     nullptr,
     nullptr},
    {"oct",
     "Octave text",
     TYPE_OCT,
     ".oct",
     {},
     nullptr,
     0,
     nullptr,
     nullptr,
     write_octave_topo,
     "Writing Octave file...\n",
     refuse_plain,
     nullptr,
     nullptr},
    {"png",
     "PNG",
     TYPE_PNG,
     ".png",
     {},
     is_png,
     3,
     without_variable<read_png_from>,
     nullptr,
     write_png,
     "Writing PNG file...\n",
     refuse_plain,
     "Could not open PNG file %s: %s\n",
     "%s is not a PNG file\n"},
    {"tif",
     "TIFF",
     TYPE_TIF,
     nullptr,
     {".tif", ".tiff"},
     is_tiff,
     6,
     without_variable<read_tiff_from>,
     nullptr,
     write_tiff,
     "Writing TIFF file...\n",
     refuse_plain,
     "Could not open TIFF file %s: %s\n",
     "%s is not a TIFF file\n"},
    {"jpg",
     "JPEG",
     TYPE_JPG,
     nullptr,
     {".jpg", ".jpeg"},
     is_jpeg,
     4,
     without_variable<read_jpeg_from>,
     nullptr,
     nullptr,
     nullptr,
     refuse_plain,
     "Could not open JPEG file %s: %s\n",
     "%s is not a JPEG file\n"},
    // MAT version 5 shares the ".mat" name (and its code) with Level 4.
    {"mat5",
     "MAT v5",
     TYPE_MAT,
     nullptr,
     {},
     is_mat5_header,
     5,
     read_mat5_from,
     nullptr,
     nullptr,
     nullptr,
     refuse_mat,
     nullptr,
     nullptr},
};

bool ends_with_any_case(const char* name, std::size_t length, const char* suffix) {
    const std::size_t wanted = std::strlen(suffix);
    if (length < wanted) return false;
    for (std::size_t i = 0; i < wanted; ++i)
        if (std::tolower(static_cast<unsigned char>(name[length - wanted + i])) != suffix[i]) return false;
    return true;
}

}  // namespace

std::span<const field_format> field_formats() { return format_table; }

const field_format* format_of_type(int type) {
    for (const field_format& format : format_table)
        if (format.type == type) return &format;
    return nullptr;
}

const field_format* format_of_name(const char* name) {
    const std::size_t length = std::strlen(name);
    if (length < 4) return nullptr;
    for (const field_format& format : format_table)
        if (format.extension != nullptr && std::strcmp(name + length - 4, format.extension) == 0) return &format;
    for (const field_format& format : format_table)
        for (const char* suffix : format.suffixes)
            if (suffix != nullptr && ends_with_any_case(name, length, suffix)) return &format;
    return nullptr;
}

std::string written_format_names(const char* separator) {
    std::string names;
    for (const field_format& format : format_table) {
        if (format.write == nullptr) continue;
        if (!names.empty()) names += separator;
        names += format.name;
    }
    return names;
}

}  // namespace zeb
