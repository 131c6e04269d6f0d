/*
 * Reads and writes Targa colour images, held in memory as separate red, green and blue planes and
 * in the file as blue, green, red triples. Reading checks the header, then decodes a chunk at a
 * time into a local image that replaces the caller's only once complete. Writing interleaves the
 * planes again pixel by pixel. The public functions wrap both paths in guarded, while
 * read_tga_rgb_from works on an already open stream without that wrapper.
 */
#include "colour/tga_rgb.h"
#include "colour/tga_rgb_stream.h"

#include <algorithm>
#include <cstdio>

#include "fieldio/report.h"
#include "fieldio/targa.h"

namespace zeb {

namespace {

// Blue, green, red triples onto the ends of the three planes.
void split_planes(const unsigned char* pixels, std::size_t count, unsigned char* blue, unsigned char* green,
                  unsigned char* red) {
    for (std::size_t i = 0; i < count; ++i, pixels += 3) {
        blue[i] = pixels[0];
        green[i] = pixels[1];
        red[i] = pixels[2];
    }
}

// Takes the old length from the red plane, so all three must be equally long on entry. The resizes
// come before the data pointers are taken, since growing may move the storage.
void append_planes(const unsigned char* pixels, std::size_t count, rgb_image& image) {
    const std::size_t had = image.red.size();
    image.blue.resize(had + count);
    image.green.resize(had + count);
    image.red.resize(had + count);
    split_planes(pixels, count, image.blue.data() + had, image.green.data() + had, image.red.data() + had);
}

}  // namespace

// Returns 0 or the status of targa_truncated, and leaves the stream open for its owner. On any
// early exit the caller's image is unchanged.
int read_tga_rgb_from(FILE* file, rgb_image& image, const char* name) {
    unsigned char header[targa_header_size];
    std::uint32_t xsize = 0, ysize = 0;
    if (!read_targa_header(file, header, xsize, ysize)) return targa_truncated(name);
    zeb::say(zeb::line_kind::error, "TGA image type %d PixelSize %d Descriptor %d\n", header[2], header[16],
             header[17]);
    targa_pixels source;
    if (!start_targa_pixels(file, header, name, source)) return targa_truncated(name);
    // Widened before multiplying, so that the product of two 32-bit sizes cannot wrap and slip
    // under the ceiling below.
    const std::uint64_t pixels = static_cast<std::uint64_t>(xsize) * ysize;
    // The library's ceiling on sample storage holds for colour images too.
    if (pixels > max_heightfield_samples) fail("Could not allocate memory for %s.\n", name);
    zeb::say(zeb::line_kind::error, "allocating %lu bytes for array\n", static_cast<unsigned long>(pixels));

    // The planes grow with the pixels actually read: a header that claims
    // more than the file holds costs no more than the file.
    rgb_image result;
    try {
        // A header claiming 1000 x 1000 pixels with 300 bytes left reserves only 100 entries per
        // plane. This is no upper limit: the planes still grow if more pixels are decoded.
        const auto room = static_cast<std::size_t>(std::min<std::uint64_t>(pixels, bytes_left(file) / 3));
        result.red.reserve(room);
        result.green.reserve(room);
        result.blue.reserve(room);
    } catch (const std::exception&) {
        fail("Could not allocate memory for %s.\n", name);
    }
    std::vector<unsigned char> chunk(3 * targa_chunk_pixels);
    while (result.red.size() < pixels) {
        const auto wanted =
            static_cast<std::size_t>(std::min<std::uint64_t>(pixels - result.red.size(), targa_chunk_pixels));
        bool cut_short = false;
        const std::size_t got = read_targa_pixels(source, chunk.data(), wanted, pixels - result.red.size(), &cut_short);
        append_planes(chunk.data(), got, result);
        // A short read has to end the loop, because one that yields no pixels would otherwise
        // repeat forever. The pixels gathered so far are dropped with the local image.
        if (got < wanted || cut_short) return targa_truncated(name);
    }
    zeb::say(zeb::line_kind::report, "TGA file %s: [%d x %d]\n", name, static_cast<int>(xsize),
             static_cast<int>(ysize));
    result.xsize = xsize;
    result.ysize = ysize;
    image = std::move(result);
    return 0;
}

static int read_tga_rgb_unguarded(rgb_image& image, const char* name) {
    input_stream file = open_targa(name);
    return read_tga_rgb_from(file.get(), image, name);
}

static int write_tga_rgb_unguarded(const rgb_image& image, const char* name) {
    output_file file = create_targa(name, image.xsize, image.ysize);
    // Each plane must hold at least xsize * ysize samples, as the loop indexes them without
    // checking their lengths.
    const std::size_t pixels = static_cast<std::size_t>(image.xsize) * image.ysize;
    for (std::size_t i = 0; i < pixels; ++i) {
        const unsigned char pixel[3] = {image.blue[i], image.green[i], image.red[i]};
        std::fwrite(pixel, 1, 3, file.get());
    }
    finish_output(file);
    return 0;
}

// The public entry points: a failure inside comes back as the status.
int read_tga_rgb(rgb_image& image, const char* name) {
    return guarded([&] { return read_tga_rgb_unguarded(image, name); });
}

int write_tga_rgb(const rgb_image& image, const char* name) {
    return guarded([&] { return write_tga_rgb_unguarded(image, name); });
}

}  // namespace zeb
