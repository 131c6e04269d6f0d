// The uncompressed 24-bit Targa layout shared by the 16-bit Targa
// heightfields and the colour images: an 18-byte header (sizes little-endian
// at bytes 12 to 15), then three bytes a pixel, blue first, rows in file
// order. No identification field, colour map or footer is written, and the
// reader looks at nothing in the header but the sizes.
#pragma once

#include <cstdint>
#include <cstdio>

#include "fieldio/report.h"

constexpr std::size_t targa_header_size = 18;

// Opens a Targa file for reading; one that cannot be opened ends the run
// with "Trouble opening TGA file <name>", status 1.
file_ptr open_targa(const char* name);

// Prints "Read error, <name> file appears truncated." and returns 1, the
// readers' result for a file that ends early.
int targa_truncated(const char* name);

// Creates a Targa file and writes its header. Sizes above 65535, which the
// header cannot hold, are refused before any file is created; a file that
// cannot be created ends the run with "Trouble opening TGA file <name>".
output_file create_targa(const char* name, std::uint32_t xsize, std::uint32_t ysize);

// Reads the header; false when the file ends inside it.
bool read_targa_header(FILE* file, unsigned char header[targa_header_size], std::uint32_t& xsize, std::uint32_t& ysize);

// Reads up to max_pixels whole pixels of three bytes into buffer and returns
// how many were read. *cut_short is set when the file ended inside a pixel.
std::size_t read_targa_pixels(FILE* file, unsigned char* buffer, std::size_t max_pixels, bool* cut_short);

// Pixels per chunk when reading pixel data.
constexpr std::size_t targa_chunk_pixels = 1 << 14;
