// gd image handling shared by the GIF and POT formats: images that free
// themselves, and the gray ramp palette that every written file carries.
#pragma once

#include <gd.h>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <vector>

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

}  // namespace zeb
