// POT: 16-bit heights in a GIF twice as wide as the field. For sample (x, y)
// the pixel (x, y) holds the high byte H and the pixel (xsize + x, y) the low
// byte L, both as palette indices. Reading divides by 256 and 65536 (so 1.0
// is never reached) while writing multiplies by 65535: a file read and
// written back loses one from every nonzero height. Both are the format's.
#include <cstdio>

#include "fieldio/fieldio.h"
#include "fieldio/report.h"
#include "fieldio/gd_image.h"

namespace zeb {

int read_pot_from(FILE* file, heightfield& field, std::uint32_t& xsize, std::uint32_t& ysize, const char* name) {
    bool cut_short = false;
    const gd_image image = decode_gif(file, &cut_short);
    if (!image) fail("Trouble reading POT file %s\n", name);

    const int width = gdImageSX(image.get()) / 2;
    const int height = gdImageSY(image.get());
    if (gdImageSX(image.get()) != 2 * width) {
        zeb::say(zeb::line_kind::report_warning, "Error: file cannot be POT, horizontal dimension is odd.\n");
        fatal(1);
    }
    const std::uint64_t samples = static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height);
    zeb::say(zeb::line_kind::error, "allocating %lu bytes for array\n", static_cast<unsigned long>(samples * 4));
    allocate_image_field(field, samples);
    for (int x = 0; x < width; ++x)
        for (int y = 0; y < height; ++y) {
            const unsigned high = static_cast<unsigned>(gdImageGetPixel(image.get(), x, y)) & 0xffu;
            const unsigned low = static_cast<unsigned>(gdImageGetPixel(image.get(), width + x, y)) & 0xffu;
            field[static_cast<std::size_t>(y) * width + x] = static_cast<float>(high / 256.0 + low / 65536.0);
        }
    if (cut_short) warn_cut_short(name);
    xsize = static_cast<std::uint32_t>(width);
    ysize = static_cast<std::uint32_t>(height);
    return 0;
}

static int read_pot_unguarded(heightfield& field, std::uint32_t& xsize, std::uint32_t& ysize, const char* name) {
    input_stream file = open_input(name);
    if (!file) fail("Trouble opening POT file %s\n", name);
    return read_pot_from(file.get(), field, xsize, ysize, name);
}

static int write_pot_unguarded(const heightfield& field, std::uint32_t xsize, std::uint32_t ysize, const char* name) {
    if (xsize > 32767 || ysize > 65535)
        fail("Cannot write %s: a POT heightfield holds at most 32767 x 65535 samples, not %u x %u.\n", name, xsize,
             ysize);
    const int width = static_cast<int>(xsize);
    const gd_image image = new_gray_ramp_image(2 * width, static_cast<int>(ysize));
    if (!image) fail("Cannot write %s: gd cannot make a %d x %u image.\n", name, 2 * width, ysize);
    clamped_levels level{65535.0, 65535};
    for (int x = 0; x < width; ++x)
        for (std::uint32_t y = 0; y < ysize; ++y) {
            // The product is formed in double precision: in single precision
            // the float nearest to 1/65535 would round up to 1.
            const auto v = static_cast<std::int32_t>(level(field[static_cast<std::size_t>(y) * xsize + x]));
            gdImageSetPixel(image.get(), x, static_cast<int>(y), (v / 256) & 0xff);
            gdImageSetPixel(image.get(), width + x, static_cast<int>(y), v & 0xff);
        }
    save_gif(image.get(), name);
    warn_clamped(name, level);
    return 0;
}

// The public entry points: a failure inside comes back as the status.
int read_pot(heightfield& field, std::uint32_t& xsize, std::uint32_t& ysize, const char* name) {
    return guarded([&] { return read_pot_unguarded(field, xsize, ysize, name); });
}

int write_pot(const heightfield& field, std::uint32_t xsize, std::uint32_t ysize, const char* name) {
    return guarded([&] { return write_pot_unguarded(field, xsize, ysize, name); });
}

}  // namespace zeb
