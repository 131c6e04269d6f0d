/*
 * Holds one constant record per heightfield format and the lookups over them: by type code, by
 * name ending, and the list of writable formats. The small functions before the table give
 * signature tests, readers, writers and refusals the uniform signatures that the records point at.
 * Position in the table matters, since the lookups return the first record that fits; the order
 * for recognising content is kept apart, in recognition_rank. The table is constexpr, so it needs
 * no set-up call and is never changed.
 */
#include "fieldio/format_table.h"

#include <cctype>
#include <cstring>

#include "fieldio/file_names.h"
#include "fieldio/formats.h"
#include "fieldio/report.h"

namespace zeb {

namespace {

// The size is tested first, so memcmp never reads past a short head. The length is passed in
// rather than measured because some signatures contain zero bytes.
bool starts_with(const unsigned char* data, std::size_t size, const char* signature, std::size_t length) {
    return size >= length && std::memcmp(data, signature, length) == 0;
}

// Two bytes are all that is compared, so other data starting with "P5" or "P2" is taken for PGM as
// well.
bool is_pgm(const unsigned char* head, std::size_t size) {
    return starts_with(head, size, "P5", 2) || starts_with(head, size, "P2", 2);
}
bool is_gif(const unsigned char* head, std::size_t size) { return starts_with(head, size, "GI", 2); }
bool is_png(const unsigned char* head, std::size_t size) {
    // png_signature is an array of eight characters with no terminator, so sizeof gives exactly
    // the signature's length.
    return starts_with(head, size, png_signature, sizeof png_signature);
}
bool is_jpeg(const unsigned char* head, std::size_t size) { return starts_with(head, size, "\xff\xd8\xff", 3); }
// Classic TIFF (42) and BigTIFF (43), either byte order.
bool is_tiff(const unsigned char* head, std::size_t size) {
    // Each literal holds a zero byte, so the length 4 is given outright: strlen would stop at 3
    // for "II*\0" and at 2 for "MM\0*".
    for (const char* tiff : {"II*\0", "MM\0*", "II+\0", "MM\0+"})
        if (starts_with(head, size, tiff, 4)) return true;
    return false;
}

bool is_hdf5(const unsigned char* head, std::size_t size) { return starts_with(head, size, "\x89HDF\r\n\x1a\n", 8); }

// Stands in the reader's place, so a recognised HDF5 file ends in a clear message instead of
// falling through to another reader. There is no return statement: it relies on fail not coming
// back.
int refuse_hdf5(FILE*, heightfield&, std::uint32_t&, std::uint32_t&, const char* name, const read_options&) {
    fail(
        "%s is an HDF5 file (as Octave's save -hdf5 writes), which zeb does not read; save it with -v7 or "
        "-text\n",
        name);
}

// The PGM reader goes on after the two signature bytes.
int read_pgm_from(FILE* file, heightfield& field, std::uint32_t& xsize, std::uint32_t& ysize, const char* name,
                  const read_options&) {
    // read_pgm expects the signature to be consumed already, so it is read here and its second
    // byte picks the variant: '5' is binary, anything else ASCII. The pgm and pg8 records share
    // this function, so the file's content and not its extension decides how it is read.
    char signature[2];
    if (std::fread(signature, 1, 2, file) != 2) fail_with_errno("Could not read file");
    read_pgm(file, signature[1] == '5', field, xsize, ysize, name);
    return 0;
}

// Turns a reader that takes no options into a stream_reader by dropping them. The reader is a
// template argument, so each instance is a plain function whose address a constexpr record can
// hold.
template <int (*Reader)(FILE*, heightfield&, std::uint32_t&, std::uint32_t&, const char*)>
int without_options(FILE* file, heightfield& field, std::uint32_t& xsize, std::uint32_t& ysize, const char* name,
                    const read_options&) {
    return Reader(file, field, xsize, ysize, name);
}

int read_mat5_with(FILE* file, heightfield& field, std::uint32_t& xsize, std::uint32_t& ysize, const char* name,
                   const read_options& options) {
    // Of the options only the variable name is handed on; alpha and keep_nodata do not reach this
    // reader.
    return read_mat5_from(file, field, xsize, ysize, name, options.variable);
}

int read_tiff_with(FILE* file, heightfield& field, std::uint32_t& xsize, std::uint32_t& ysize, const char* name,
                   const read_options& options) {
    // Calls the overload that takes the options. Wrapping read_tiff_from in without_options would
    // pick the other overload and lose them.
    return read_tiff_from(file, field, xsize, ysize, name, options);
}

int read_png_with(FILE* file, heightfield& field, std::uint32_t& xsize, std::uint32_t& ysize, const char* name,
                  const read_options& options) {
    return read_png_from(file, field, xsize, ysize, name, options);
}

// A named_writer has no parameter for a matrix name, so files written through the table always
// call their matrix "topo". A caller who wants another name must call write_mat directly.
int write_mat_topo(const heightfield& field, std::uint32_t xsize, std::uint32_t ysize, const char* name) {
    return write_mat(field, xsize, ysize, name, "topo");
}

int write_octave_topo(const heightfield& field, std::uint32_t xsize, std::uint32_t ysize, const char* name) {
    return write_octave(field, xsize, ysize, name, "topo");
}

// Must be called before anything else can change errno, since the message takes its reason from
// there. The unused name keeps the signature that refuse_output asks for.
[[noreturn]] void refuse_plain(const char*) { fail_with_errno("Could not open output file "); }
// Reports the name and not errno, unlike its two neighbours.
[[noreturn]] void refuse_targa(const char* name) { fail("Trouble opening TGA file %s\n", name); }
[[noreturn]] void refuse_mat(const char*) { fail_with_errno("Error opening file.\n"); }

// In the order fieldconv lists them. The historic eight extensions are
// distinct, so the order of matching them does not matter.
constexpr field_format format_table[] = {
    {.name = "pgm",
     .title = "PGM",
     .type = TYPE_PGM,
     .extension = ".pgm",
     .identify = is_pgm,
     .recognition_rank = 1,
     .read_from = read_pgm_from,
     .write = write_pgm_ascii,
     .writing_message = "Writing PGM ascii...\n",
     .refuse_output = refuse_plain,
     .claimed_bytes = pgm_claimed_bytes},
    {.name = "pg8",
     .title = "PGM",
     .type = TYPE_PG8,
     .extension = ".pg8",
     .read_from = read_pgm_from,
     .write = write_pgm_binary,
     .writing_message = "Writing PGM binary...\n",
     .refuse_output = refuse_plain},
    {.name = "gif",
     .title = "GIF",
     .type = TYPE_GIF,
     .extension = ".gif",
     .identify = is_gif,
     .recognition_rank = 2,
     .read_from = without_options<read_gif_field_from>,
     .write = write_gif_field,
     .writing_message = "Writing GIF file...\n",
     .refuse_output = refuse_plain},
    {.name = "pot",
     .title = "POT",
     .type = TYPE_POT,
     .extension = ".pot",
     .read_from = without_options<read_pot_from>,
     .read = read_pot,
     .write = write_pot,
     .writing_message = "Writing POT file...\n",
     .refuse_output = refuse_plain},
    {.name = "tga",
     .title = "TGA",
     .type = TYPE_TGA,
     .extension = ".tga",
     .read_from = without_options<read_tga16_from>,
     .read = read_tga16,
     .write = write_tga16,
     .writing_message = "Writing TGA file...\n",
     .refuse_output = refuse_targa},
    {.name = "mat",
     .title = "MAT",
     .type = TYPE_MAT,
     .extension = ".mat",
     .read_from = without_options<read_mat_from>,
     .write = write_mat_topo,
     .writing_message = "Writing Matlab file...\n",
     .refuse_output = refuse_mat,
     .claimed_bytes = mat_claimed_bytes},
    {.name = "oct",
     .title = "Octave text",
     .type = TYPE_OCT,
     .extension = ".oct",
     .identify = is_octave_text,
     .recognition_rank = 7,
     .read_from = read_octave_from,
     .write = write_octave_topo,
     .writing_message = "Writing Octave file...\n",
     .refuse_output = refuse_plain},
    {.name = "png",
     .title = "PNG",
     .type = TYPE_PNG,
     .extension = ".png",
     .identify = is_png,
     .recognition_rank = 3,
     .read_from = read_png_with,
     .write = write_png,
     .writing_message = "Writing PNG file...\n",
     .refuse_output = refuse_plain,
     .open_message = "Could not open PNG file %s: %s\n",
     .not_this_format = "%s is not a PNG file\n"},
    {.name = "tif",
     .title = "TIFF",
     .type = TYPE_TIF,
     .suffixes = {".tif", ".tiff"},
     .identify = is_tiff,
     .recognition_rank = 6,
     .read_from = read_tiff_with,
     .write = write_tiff,
     .writing_message = "Writing TIFF file...\n",
     .refuse_output = refuse_plain,
     .open_message = "Could not open TIFF file %s: %s\n",
     .not_this_format = "%s is not a TIFF file\n"},
    {.name = "jpg",
     .title = "JPEG",
     .type = TYPE_JPG,
     .suffixes = {".jpg", ".jpeg"},
     .identify = is_jpeg,
     .recognition_rank = 4,
     .read_from = without_options<read_jpeg_from>,
     .refuse_output = refuse_plain,
     .open_message = "Could not open JPEG file %s: %s\n",
     .not_this_format = "%s is not a JPEG file\n"},
    {.name = "asc",
     .title = "ESRI ASCII grid",
     .type = TYPE_ASC,
     .suffixes = {".asc"},
     .identify = is_ascii_grid,
     .recognition_rank = 8,
     .read_from = read_ascii_grid_from,
     .refuse_output = refuse_plain,
     .open_message = "Could not open ASCII grid %s: %s\n",
     .not_this_format = "%s is not an ESRI ASCII grid\n"},
    {.name = "hgt",
     .title = "SRTM tile",
     .type = TYPE_HGT,
     .suffixes = {".hgt"},
     .identify_length = is_hgt_length,
     .read_from = read_hgt_from,
     .refuse_output = refuse_plain,
     .open_message = "Could not open SRTM tile %s: %s\n"},
    {.name = "bmp",
     .title = "BMP",
     .type = TYPE_BMP,
     .suffixes = {".bmp"},
     .identify = is_bmp,
     .recognition_rank = 10,
     .read_from = read_bmp_from,
     .refuse_output = refuse_plain,
     .open_message = "Could not open BMP file %s: %s\n",
     .not_this_format = "%s is not a BMP file\n"},
    {.name = "webp",
     .title = "WebP",
     .type = TYPE_WEBP,
     .suffixes = {".webp"},
     .identify = is_webp,
     .recognition_rank = 11,
     .read_from = read_webp_from,
     .refuse_output = refuse_plain,
     .open_message = "Could not open WebP file %s: %s\n",
     .not_this_format = "%s is not a WebP file\n"},
    // HDF5 (Octave's save -hdf5; MAT 7.3 is known by its MAT header): known,
    // to be refused by name.
    {.name = "hdf5", .title = "HDF5", .type = -1, .identify = is_hdf5, .recognition_rank = 9, .read_from = refuse_hdf5},
    // MAT version 5 shares the ".mat" name (and its code) with Level 4.
    {.name = "mat5",
     .title = "MAT v5",
     .type = TYPE_MAT,
     .identify = is_mat5_header,
     .recognition_rank = 5,
     .read_from = read_mat5_with,
     .refuse_output = refuse_mat},
};

}  // namespace

// The view covers a static array, so it stays valid for the whole run. It includes records with
// null members, such as hdf5, which has no writer and no refuse_output, so test a pointer before
// calling through it.
std::span<const field_format> field_formats() { return format_table; }

const field_format* format_of_type(int type) {
    // The first match wins, which matters for TYPE_MAT: both "mat" and "mat5" carry it, and the
    // earlier "mat" record is the one with a writer. Moving "mat5" above it would leave the code
    // without one.
    for (const field_format& format : format_table)
        if (format.type == type) return &format;
    return nullptr;
}

const field_format* format_of_name(const char* name) {
    const std::size_t length = std::strlen(name);
    // Without this test, name + length - 4 below would point before the start of a short name.
    if (length < 4) return nullptr;
    // Exact endings go first and heed case: "a.pgm" matches here, "a.PGM" does not and finds
    // nothing in the second pass either.
    for (const field_format& format : format_table)
        if (format.extension != nullptr && std::strcmp(name + length - 4, format.extension) == 0) return &format;
    // The second pass ignores case, so "map.TIFF" finds the tif record. Unused places in suffixes
    // are null and must be skipped. The hdf5 and mat5 records have neither kind of ending, so no
    // name leads to them.
    for (const field_format& format : format_table)
        for (const char* suffix : format.suffixes)
            if (suffix != nullptr && ends_with_any_case(name, suffix)) return &format;
    return nullptr;
}

std::string written_format_names(const char* separator) {
    std::string names;
    for (const field_format& format : format_table) {
        // Read-only records are left out, which also keeps "mat5" from being listed beside "mat".
        if (format.write == nullptr) continue;
        // The separator goes before each name but the first, so none trails. With ", " the result
        // begins "pgm, pg8, gif" and ends with "tif".
        if (!names.empty()) names += separator;
        names += format.name;
    }
    return names;
}

}  // namespace zeb
