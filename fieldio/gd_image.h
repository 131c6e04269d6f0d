// gd image handling shared by the formats gd decodes (GIF, POT, BMP, WebP):
// images that free themselves, the gray ramp palette that every written
// file carries, and pictures read as the luma of their colours.
#pragma once

#include <gd.h>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <vector>

#include "fieldio/fieldio.h"

namespace zeb {

struct gd_image_deleter {
    void operator()(gdImagePtr image) const { gdImageDestroy(image); }
};
using gd_image = std::unique_ptr<gdImage, gd_image_deleter>;

// Decodes a GIF stream into a palette image; null when gd cannot decode it
// or when its first image claims more pixels than its image data can
// encode. cut_short, when given, tells whether the stream ends inside that
// image's data (gd then gives the missing pixels index 0).
gd_image decode_gif(FILE* file, bool* cut_short = nullptr);

// The warning for an image whose data ends early.
void warn_cut_short(const char* name);

// A fresh palette image of width x height holding the gray ramp palette:
// entry i is (max(i-2, 0), i, max(i-3, 0)), allocated in ascending order so
// that entry i has index i. Null when gd cannot create the image.
gd_image new_gray_ramp_image(int width, int height);

// Encodes the image as GIF into a newly created file, reporting a failed
// open or write with the library's output messages.
void save_gif(gdImagePtr image, const char* name);

// Sizes the field for a decoded image; a failure ends the run with
// "Could not allocate <bytes> bytes for image.", status 1.
void allocate_image_field(std::vector<float>& field, std::uint64_t samples);

// A BMP or WebP file's bytes (from the stream's current position) decoded
// by gd into the luma of its pixels (0.2126 R + 0.7152 G + 0.0722 B, each
// over 255), alpha ignored; `format` names it in the messages. Claims a
// file's bytes could not hold, `most_pixels_per_byte` to a byte, are
// refused before gd decodes them.
int read_gd_picture(FILE* file, heightfield& field, std::uint32_t& xsize, std::uint32_t& ysize, const char* name,
                    const char* format, gdImagePtr (*decode)(int size, void* data), std::uint64_t claimed_pixels,
                    std::uint64_t most_pixels_per_byte);

}  // namespace zeb
