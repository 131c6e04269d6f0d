// 24-bit true-colour Targa images held as three byte planes.
//
// Each plane is row-major, pixel (x, y) at index y * xsize + x, row 0 being
// the first row the file stores (the descriptor's origin bit is reported,
// not acted on). A failure prints its message and returns a non-zero
// status, as the heightfield library's calls do.
#pragma once

#include <cstdint>
#include <vector>

namespace zeb {

struct rgb_image {
    std::vector<unsigned char> red;
    std::vector<unsigned char> green;
    std::vector<unsigned char> blue;
    std::uint32_t xsize = 0;
    std::uint32_t ysize = 0;
};

// Reads an uncompressed 24-bit Targa file. Returns 0 with the record set, or
// 1 when the file ends early ("Read error, ... appears truncated."), leaving
// the record as it was. Reports the header's image type, pixel size and
// descriptor and the plane size on standard error, and the name and size on
// standard output.
int read_tga_rgb(rgb_image& image, const char* name);

// Writes the image as an uncompressed 24-bit top-down Targa file; returns 0.
// Sizes above 65535, which the header cannot hold, are refused.
int write_tga_rgb(const rgb_image& image, const char* name);

}  // namespace zeb
