// GIF heightfields: every pixel's palette index is an 8-bit height, index i
// standing for i / 255. The palette's colours play no part in reading, so a
// 16-colour or false-colour file reads by index like a grey one.
#include <cstdio>

#include "fieldio/fieldio.h"
#include "fieldio/report.h"
#include "fieldio/gd_image.h"

namespace zeb {

namespace {

// Whether every palette entry the image uses is grey at its own index
// (each of red, green and blue within 3 of it), as the gray ramp palette of
// the writers is: only then do the heights look like the picture.
bool is_gray_ramp(gdImagePtr image, const bool used[256]) {
    const auto near = [](int value, int index) { return value >= index - 3 && value <= index + 3; };
    for (int i = 0; i < 256; ++i)
        if (used[i] &&
            !(near(gdImageRed(image, i), i) && near(gdImageGreen(image, i), i) && near(gdImageBlue(image, i), i)))
            return false;
    return true;
}

}  // namespace

int read_gif_field_from(FILE* file, heightfield& field, std::uint32_t& xsize, std::uint32_t& ysize, const char* name) {
    bool cut_short = false;
    const gd_image image = decode_gif(file, &cut_short);
    if (!image) fail("Could not decode %s as a GIF image.\n", name);

    const int width = gdImageSX(image.get());
    const int height = gdImageSY(image.get());
    const std::uint64_t samples = static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height);
    allocate_image_field(field, samples);
    bool used[256] = {};
    for (int x = 0; x < width; ++x)
        for (int y = 0; y < height; ++y) {
            const unsigned index = static_cast<unsigned>(gdImageGetPixel(image.get(), x, y)) & 0xffu;
            used[index] = true;
            field[static_cast<std::size_t>(y) * width + x] = static_cast<float>(index / 255.0);
        }
    if (!is_gray_ramp(image.get(), used))
        zeb::say(zeb::line_kind::error,
                 "Warning: GIF file %s has a palette that is not a gray ramp; heights are its palette indices\n", name);
    if (cut_short) warn_cut_short(name);
    xsize = static_cast<std::uint32_t>(width);
    ysize = static_cast<std::uint32_t>(height);
    return 0;
}

static int read_gif_field_unguarded(heightfield& field, std::uint32_t& xsize, std::uint32_t& ysize, const char* name) {
    input_stream file = open_input(name);
    if (!file) fail("Could not open %s.\n", name);
    return read_gif_field_from(file.get(), field, xsize, ysize, name);
}

// The index is the low eight bits of 255 * sample truncated (not rounded):
// samples in [0, 1] give 0..255, others wrap around modulo 256.
static int write_gif_field_unguarded(const heightfield& field, std::uint32_t xsize, std::uint32_t ysize,
                                     const char* name) {
    if (xsize > 65535 || ysize > 65535)
        fail("Cannot write %s: a GIF heightfield holds at most 65535 x 65535 samples, not %u x %u.\n", name, xsize,
             ysize);
    const gd_image image = new_gray_ramp_image(static_cast<int>(xsize), static_cast<int>(ysize));
    if (!image) fail("Cannot write %s: gd cannot make a %u x %u image.\n", name, xsize, ysize);
    clamped_levels level{255.0, 255};
    for (std::uint32_t x = 0; x < xsize; ++x)
        for (std::uint32_t y = 0; y < ysize; ++y) {
            const double sample = field[static_cast<std::size_t>(y) * xsize + x];
            gdImageSetPixel(image.get(), static_cast<int>(x), static_cast<int>(y), static_cast<int>(level(sample)));
        }
    save_gif(image.get(), name);
    warn_clamped(name, level);
    return 0;
}

// The public entry points: a failure inside comes back as the status.
int read_gif_field(heightfield& field, std::uint32_t& xsize, std::uint32_t& ysize, const char* name) {
    return guarded([&] { return read_gif_field_unguarded(field, xsize, ysize, name); });
}

int write_gif_field(const heightfield& field, std::uint32_t xsize, std::uint32_t ysize, const char* name) {
    return guarded([&] { return write_gif_field_unguarded(field, xsize, ysize, name); });
}

}  // namespace zeb
