// Internal entry points shared between the dispatch and the format sources.
#pragma once

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string_view>

#include "fieldio/fieldio.h"

namespace zeb {

// Reads a PGM file whose two signature bytes have already been consumed
// from `file`; `binary` is true for "P5", false for "P2". The caller closes
// the file.
void read_pgm(FILE* file, bool binary, heightfield& field, std::uint32_t& xsize, std::uint32_t& ysize,
              const char* name);

// The readers on an open stream positioned at the file's start, which the
// named entry points open; failures end with fatal_error. The fuzz targets
// call them on streams in memory.
int read_by_content_from(FILE* file, heightfield& field, std::uint32_t& xsize, std::uint32_t& ysize, const char* name,
                         const char* variable = nullptr);
int read_by_content_from(FILE* file, heightfield& field, std::uint32_t& xsize, std::uint32_t& ysize, const char* name,
                         const read_options& options);
int read_gif_field_from(FILE* file, heightfield& field, std::uint32_t& xsize, std::uint32_t& ysize, const char* name);
int read_pot_from(FILE* file, heightfield& field, std::uint32_t& xsize, std::uint32_t& ysize, const char* name);
int read_tga16_from(FILE* file, heightfield& field, std::uint32_t& xsize, std::uint32_t& ysize, const char* name);
int read_mat_from(FILE* file, heightfield& field, std::uint32_t& xsize, std::uint32_t& ysize, const char* name);
int read_jpeg_from(FILE* file, heightfield& field, std::uint32_t& xsize, std::uint32_t& ysize, const char* name);
int read_tiff_from(FILE* file, heightfield& field, std::uint32_t& xsize, std::uint32_t& ysize, const char* name);
int read_tiff_from(FILE* file, heightfield& field, std::uint32_t& xsize, std::uint32_t& ysize, const char* name,
                   const read_options& options);
// MAT version 5 (the 128-byte text header); `variable` names the one to
// read, or null for the first real numeric matrix of at least 2 x 2.
int read_mat5_from(FILE* file, heightfield& field, std::uint32_t& xsize, std::uint32_t& ysize, const char* name,
                   const char* variable);
bool is_mat5_header(const unsigned char* header, std::size_t size);
int read_png_from(FILE* file, heightfield& field, std::uint32_t& xsize, std::uint32_t& ysize, const char* name);
int read_png_from(FILE* file, heightfield& field, std::uint32_t& xsize, std::uint32_t& ysize, const char* name,
                  const read_options& options);

// The most bytes a file beginning with these bytes can need, from its
// header, where that is known: a stream of such a file is read no further.
std::optional<std::uint64_t> pgm_claimed_bytes(const unsigned char* head, std::size_t size);
std::optional<std::uint64_t> mat_claimed_bytes(const unsigned char* head, std::size_t size);
// The same for the file the content dispatch would read these bytes as.
std::optional<std::uint64_t> stream_claimed_bytes(const unsigned char* head, std::size_t size);

// The later text and DEM formats, on a stream at the file's start.
bool is_ascii_grid(const unsigned char* head, std::size_t size);
int read_ascii_grid_from(FILE* file, heightfield& field, std::uint32_t& xsize, std::uint32_t& ysize, const char* name,
                         const read_options& options);
bool is_octave_text(const unsigned char* head, std::size_t size);
int read_octave_from(FILE* file, heightfield& field, std::uint32_t& xsize, std::uint32_t& ysize, const char* name,
                     const read_options& options);
bool is_hgt_length(std::uint64_t bytes);
int read_hgt_from(FILE* file, heightfield& field, std::uint32_t& xsize, std::uint32_t& ysize, const char* name,
                  const read_options& options);
bool is_bmp(const unsigned char* head, std::size_t size);
int read_bmp_from(FILE* file, heightfield& field, std::uint32_t& xsize, std::uint32_t& ysize, const char* name,
                  const read_options& options);
bool is_webp(const unsigned char* head, std::size_t size);
int read_webp_from(FILE* file, heightfield& field, std::uint32_t& xsize, std::uint32_t& ysize, const char* name,
                   const read_options& options);
// Whether a Level 4 MAT reader would take this 20-byte header (its type).
bool mat_header_supported(const unsigned char* head, std::size_t size);

// The EXIF orientation (1 to 8) of a JPEG file's bytes, 1 for none.
int jpeg_orientation(std::string_view bytes);

// The eight bytes every PNG file begins with.
inline constexpr char png_signature[8] = {'\x89', 'P', 'N', 'G', '\r', '\n', '\x1a', '\n'};

}  // namespace zeb
