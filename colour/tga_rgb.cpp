#include "colour/tga_rgb.h"

#include <algorithm>
#include <cstdio>

#include "fieldio/report.h"
#include "fieldio/targa.h"

namespace {

int truncated(const char* name) {
    std::fprintf(stderr, "Read error, %s file appears truncated.\n", name);
    return 1;
}

}  // namespace

int read_tga_rgb(rgb_image& image, const char* name) {
    file_ptr file = open_file(name, "rb");
    if (!file) fail("Trouble opening TGA file %s\n", name);
    unsigned char header[targa_header_size];
    std::uint32_t xsize = 0, ysize = 0;
    if (!read_targa_header(file.get(), header, xsize, ysize)) return truncated(name);
    std::fprintf(stderr, "TGA image type %d PixelSize %d Descriptor %d\n", header[2], header[16], header[17]);
    const std::uint64_t pixels = static_cast<std::uint64_t>(xsize) * ysize;
    std::fprintf(stderr, "allocating %lu bytes for array\n", static_cast<unsigned long>(pixels));

    // The planes grow with the pixels actually read: a header that claims
    // more than the file holds costs no more than the file.
    rgb_image result;
    try {
        const auto room = static_cast<std::size_t>(std::min<std::uint64_t>(pixels, bytes_left(file.get()) / 3));
        result.red.reserve(room);
        result.green.reserve(room);
        result.blue.reserve(room);
    } catch (const std::exception&) {
        fail("Could not allocate memory for %s.\n", name);
    }
    std::vector<unsigned char> chunk(3 * targa_chunk_pixels);
    while (result.red.size() < pixels) {
        const auto wanted = static_cast<std::size_t>(std::min<std::uint64_t>(pixels - result.red.size(), targa_chunk_pixels));
        bool cut_short = false;
        const std::size_t got = read_targa_pixels(file.get(), chunk.data(), wanted, &cut_short);
        for (std::size_t i = 0; i < got; ++i) {
            result.blue.push_back(chunk[3 * i]);
            result.green.push_back(chunk[3 * i + 1]);
            result.red.push_back(chunk[3 * i + 2]);
        }
        if (got < wanted || cut_short) return truncated(name);
    }
    file.reset();
    std::printf("TGA file %s: [%d x %d]\n", name, static_cast<int>(xsize), static_cast<int>(ysize));
    result.xsize = xsize;
    result.ysize = ysize;
    image = std::move(result);
    return 0;
}

int write_tga_rgb(const rgb_image& image, const char* name) {
    if (image.xsize > 65535 || image.ysize > 65535)
        fail("Cannot write %s: a Targa image holds at most 65535 x 65535 pixels, not %u x %u.\n", name, image.xsize,
             image.ysize);
    file_ptr file = open_file(name, "wb");
    if (!file) fail("Trouble opening TGA file %s\n", name);
    write_targa_header(file.get(), image.xsize, image.ysize);
    const std::size_t pixels = static_cast<std::size_t>(image.xsize) * image.ysize;
    std::vector<unsigned char> chunk;
    chunk.reserve(3 * targa_chunk_pixels);
    for (std::size_t i = 0; i < pixels; ++i) {
        chunk.push_back(image.blue[i]);
        chunk.push_back(image.green[i]);
        chunk.push_back(image.red[i]);
        if (chunk.size() == chunk.capacity() || i + 1 == pixels) {
            std::fwrite(chunk.data(), 1, chunk.size(), file.get());
            chunk.clear();
        }
    }
    finish_output(file);
    return 0;
}
