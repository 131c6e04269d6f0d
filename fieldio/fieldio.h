// The heightfield file library: file-type codes, loading and saving
// dispatch, and one reader and one writer per format.
//
// A heightfield array holds xsize * ysize samples, row-major: sample (x, y)
// is field[y * xsize + x], row 0 being the first row the file stores. Image
// readers scale samples into [0, 1]; the MAT reader keeps stored values.
//
// Readers take (out field, out xsize, out ysize, file name) and return 0 on
// success. Writers take (field, xsize, ysize, file name[, matrix name]) and
// return 0. A failure prints its message on standard error (a few on
// standard output, as their formats always have) and returns a non-zero
// status, 1 for every error the library finds; the commands exit with it.
// No call ends or throws to its caller.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace zeb {

using heightfield = std::vector<float>;

// Every line the library prints goes through one message sink, tagged with
// the stream it belongs on. The default sink prints report lines and the
// warnings that some formats have always printed beside them on standard
// output, and errors (with the other warnings) on standard error; a
// program installs its own to capture the lines or to silence them. The
// sink is the process's: install it before calling the library from more
// than one thread.
enum class line_kind {
    report,          // progress and sizes: standard output
    report_warning,  // a warning printed on standard output; never held back
    error,           // errors and warnings on standard error
};

struct message_sink {
    void (*write)(void* context, line_kind kind, std::string_view text) = nullptr;
    void* context = nullptr;
};

// The sink in use; an empty sink restores the default one.
void set_message_sink(message_sink sink);
message_sink current_message_sink();

// The default sink's behaviour, for sinks that pass some lines on.
void write_to_standard_streams(line_kind kind, std::string_view text);

enum file_type : int {
    TYPE_PGM = 0,
    TYPE_TGA = 1,
    TYPE_PNG = 2,
    TYPE_PG8 = 3,
    TYPE_OCT = 4,
    TYPE_MAT = 5,
    TYPE_GIF = 6,
    TYPE_POT = 7,
    TYPE_JPG = 8,  // read only
    TYPE_TIF = 9,
    TYPE_ASC = 10,   // ESRI ASCII grid, read only
    TYPE_HGT = 11,   // SRTM height tile, read only
    TYPE_BMP = 12,   // read only
    TYPE_WEBP = 13,  // read only
};

// Maps the last four characters of a name (case-sensitive) to a file type;
// ".jpg" and ".jpeg" name JPEG files, ".tif" and ".tiff" TIFF files, ".asc"
// ESRI ASCII grids and ".hgt" SRTM tiles, in any letter case. Names shorter
// than four characters have no extension.
std::optional<int> type_from_extension(const char* name);

// How a field is read, beyond the historic calls: the MAT version 5 or
// Octave variable asked for (null: the first matrix of at least 2 x 2), what
// a picture's alpha channel is taken as, and whether no-data samples (GDAL's,
// an ASCII grid's, an SRTM tile's voids) come back as NaN for the caller to
// fill rather than taking the lowest valid sample.
enum class alpha_use {
    ignore,      // the colour alone
    height,      // the alpha itself: opaque 1, transparent 0
    over_white,  // the colour composited over white
    over_black,  // the colour composited over black
};
struct read_options {
    const char* variable = nullptr;
    alpha_use alpha = alpha_use::ignore;
    bool keep_nodata = false;
};

// Loading dispatch.
int load_heightfield(heightfield& field, std::uint32_t& xsize, std::uint32_t& ysize, const char* name, int type);
int load_by_extension(heightfield& field, std::uint32_t& xsize, std::uint32_t& ysize, const char* name);
// load_by_extension, taking the MAT version 5 variable of that name.
int load_variable(heightfield& field, std::uint32_t& xsize, std::uint32_t& ysize, const char* name,
                  const char* variable);
// load_by_extension with the options.
int load_field(heightfield& field, std::uint32_t& xsize, std::uint32_t& ysize, const char* name,
               const read_options& options);
int read_by_content(heightfield& field, std::uint32_t& xsize, std::uint32_t& ysize, const char* name);

// Saving dispatch. save_heightfield returns 1, printing nothing and writing
// nothing, for a code that has no writer.
int save_heightfield(const heightfield& field, std::uint32_t xsize, std::uint32_t ysize, const char* name, int type);
int save_by_extension(const heightfield& field, std::uint32_t xsize, std::uint32_t ysize, const char* name);

// PGM, "P2" (ASCII) and "P5" (binary). Read through read_by_content.
int write_pgm_ascii(const heightfield& field, std::uint32_t xsize, std::uint32_t ysize, const char* name);
int write_pgm_binary(const heightfield& field, std::uint32_t xsize, std::uint32_t ysize, const char* name);

// GIF heightfield: 8-bit heights as palette indices.
int read_gif_field(heightfield& field, std::uint32_t& xsize, std::uint32_t& ysize, const char* name);
int write_gif_field(const heightfield& field, std::uint32_t xsize, std::uint32_t ysize, const char* name);

// POT: 16-bit heights as high and low bytes in a GIF twice as wide.
int read_pot(heightfield& field, std::uint32_t& xsize, std::uint32_t& ysize, const char* name);
int write_pot(const heightfield& field, std::uint32_t xsize, std::uint32_t ysize, const char* name);

// 16-bit heights in the green (low) and red (high) bytes of a 24-bit Targa.
// read_tga16 returns 1 for a truncated file; the sizes are then set and
// field holds only the samples read before the end.
int read_tga16(heightfield& field, std::uint32_t& xsize, std::uint32_t& ysize, const char* name);
int write_tga16(const heightfield& field, std::uint32_t xsize, std::uint32_t ysize, const char* name);

// Matlab Level 4 MAT file, single or double precision, values unscaled.
int read_mat(heightfield& field, std::uint32_t& xsize, std::uint32_t& ysize, const char* name);
int write_mat(const heightfield& field, std::uint32_t xsize, std::uint32_t ysize, const char* name,
              const char* matrix_name);

// PNG: grey (1 to 16 bits), grey+alpha, palette, RGB and RGBA images read
// into [0, 1]: grey as value / (2^depth - 1), palette images by the luma of their entries,
// colour as the luma 0.2126 R + 0.7152 G + 0.0722 B; alpha, transparency,
// gamma and colour profiles are ignored. Written as 16-bit grey, each
// sample rounded to the nearest of 0..65535.
int read_png(heightfield& field, std::uint32_t& xsize, std::uint32_t& ysize, const char* name);
int write_png(const heightfield& field, std::uint32_t xsize, std::uint32_t ysize, const char* name);
// How the rows of a written PNG are filtered before they are compressed:
// each with the filter that suits it (write_png's way: heightfields
// compress best so), or none, for pictures of flat areas such as zeb's
// previews, which then compress as well in a third of the time.
enum class png_filtering { adaptive, none };
int write_png(const heightfield& field, std::uint32_t xsize, std::uint32_t ysize, const char* name,
              png_filtering filtering);

// JPEG: grey and colour (the luma of the decoded RGB) images, baseline and
// progressive, read into [0, 1] with the EXIF orientation applied; CMYK is
// refused. Read through read_by_content too; not written.
int read_jpeg(heightfield& field, std::uint32_t& xsize, std::uint32_t& ysize, const char* name);

// TIFF: grey, palette (by the luma of its entries) and RGB(A) images of
// unsigned samples scaled into [0, 1], signed and float samples as stored;
// GDAL's no-data samples take the lowest valid sample. Written as one
// channel of 32-bit floats, deflate compressed, every value exact.
int read_tiff(heightfield& field, std::uint32_t& xsize, std::uint32_t& ysize, const char* name);
int write_tiff(const heightfield& field, std::uint32_t xsize, std::uint32_t ysize, const char* name);

// MAT version 5 (Matlab 5 to 7, Octave -v6 and -v7, SciPy), compressed or
// not, through libmatio: the first real numeric matrix of at least 2 x 2
// (double, single, integer or logical), or the one named; values as stored.
// Recognised by content (a ".mat" name holding one too); version 7.3
// (HDF5) is refused by name.
int read_mat5(heightfield& field, std::uint32_t& xsize, std::uint32_t& ysize, const char* name, const char* variable);

// ESRI ASCII grid (".asc"): values as stored, NODATA_value samples take the
// lowest valid sample. SRTM tile (".hgt", or a file of a tile's length):
// 1201 or 3601 square, big-endian 16-bit metres, voids the lowest valid
// sample. Octave's text format (".oct" as written here, or Octave's `save`):
// the first real matrix of at least 2 x 2. All read by content as well.
int read_hgt(heightfield& field, std::uint32_t& xsize, std::uint32_t& ysize, const char* name);

// Octave text matrix.
int write_octave(const heightfield& field, std::uint32_t xsize, std::uint32_t ysize, const char* name,
                 const char* matrix_name);

}  // namespace zeb
