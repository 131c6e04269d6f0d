// The true-colour Targa layout shared by the 16-bit Targa heightfields and
// the colour images: an 18-byte header (sizes little-endian at bytes 12 to
// 15), an identification field and a colour map whose lengths the header
// gives, then the pixels, blue first, rows in file order. The writers make
// uncompressed 24-bit top-down images without identification field, colour
// map or footer; the readers also take run-length encoded images (type 10)
// and 32-bit pixels, whose alpha byte they ignore.
#pragma once

#include <cstdint>
#include <cstdio>

#include "fieldio/report.h"

namespace zeb {

constexpr std::size_t targa_header_size = 18;

// Opens a Targa file for reading; one that cannot be opened ends the run
// with "Trouble opening TGA file <name>", status 1.
input_stream open_targa(const char* name);

// Prints "Read error, <name> file appears truncated." and returns 1, the
// readers' result for a file that ends early.
int targa_truncated(const char* name);

// Creates a Targa file and writes its header. Sizes above 65535, which the
// header cannot hold, are refused before any file is created; a file that
// cannot be created ends the run with "Trouble opening TGA file <name>".
output_file create_targa(const char* name, std::uint32_t xsize, std::uint32_t ysize);

// Reads the header; false when the file ends inside it.
bool read_targa_header(FILE* file, unsigned char header[targa_header_size], std::uint32_t& xsize, std::uint32_t& ysize);

// Where the pixels of an open Targa file stand and how they are stored.
struct targa_pixels {
    FILE* file = nullptr;
    std::size_t bytes_per_pixel = 3;  // 3, or 4 with an alpha byte
    bool run_length = false;          // image type 10
    // Inside a run-length packet: pixels left of it, and for a run the
    // pixel it repeats.
    std::size_t packet_left = 0;
    bool repeating = false;
    unsigned char repeated[4] = {};
};

// After the header: refuses image types and depths other than true colour
// (2 or 10) of 24 or 32 bits with "TGA file <name> has image type <t> with
// <b> bits per pixel, which is not supported", status 1; warns of a
// descriptor that declares bottom-up rows; and skips the identification
// field and the colour map. False when the file ends inside them.
bool start_targa_pixels(FILE* file, const unsigned char header[targa_header_size], const char* name,
                        targa_pixels& pixels);

// Reads up to max_pixels pixels into buffer as blue, green, red triples and
// returns how many were read. *cut_short is set when the file ended inside
// a pixel or a packet, or a run-length packet ran past the image's
// pixels_left.
std::size_t read_targa_pixels(targa_pixels& pixels, unsigned char* buffer, std::size_t max_pixels,
                              std::uint64_t pixels_left, bool* cut_short);

// Pixels per chunk when reading pixel data.
constexpr std::size_t targa_chunk_pixels = 1 << 14;

}  // namespace zeb
