// The uncompressed 24-bit Targa layout shared by the 16-bit Targa
// heightfields and the colour images: an 18-byte header (sizes little-endian
// at bytes 12 to 15), then three bytes a pixel, blue first, rows in file
// order. No identification field, colour map or footer is written, and the
// reader looks at nothing in the header but the sizes.
#pragma once

#include <cstdint>
#include <cstdio>

constexpr std::size_t targa_header_size = 18;

// Reads the header; false when the file ends inside it.
bool read_targa_header(FILE* file, unsigned char header[targa_header_size], std::uint32_t& xsize, std::uint32_t& ysize);

// Writes the header of an uncompressed true-colour, top-down image: 0, 0, 2,
// nine zeros, the sizes, 24 bits a pixel and descriptor 32. Callers refuse
// sizes above 65535 first.
void write_targa_header(FILE* file, std::uint32_t xsize, std::uint32_t ysize);

// Reads up to max_pixels whole pixels of three bytes into buffer and returns
// how many were read. *cut_short is set when the file ended inside a pixel.
std::size_t read_targa_pixels(FILE* file, unsigned char* buffer, std::size_t max_pixels, bool* cut_short);

// Pixels per chunk when reading or writing pixel data.
constexpr std::size_t targa_chunk_pixels = 1 << 14;
