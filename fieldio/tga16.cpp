// 16-bit Targa heightfields: a 24-bit Targa image whose green byte holds the
// low and red byte the high byte of a height code; blue carries nothing.
// Sample = code / 65535. Rows are taken in file order whatever the
// descriptor's origin bit says.
#include <algorithm>
#include <vector>

#include "fieldio/fieldio.h"
#include "fieldio/report.h"
#include "fieldio/targa.h"

namespace zeb {

namespace {

// The height of each 16-bit code, code / 65535, worked out once: a
// division per pixel was most of the cost of reading.
const std::vector<float>& code_heights() {
    static const std::vector<float> heights = [] {
        std::vector<float> table(65536);
        for (std::size_t code = 0; code < table.size(); ++code) table[code] = static_cast<float>(code / 65535.0);
        return table;
    }();
    return heights;
}

// Heights of blue, green, red triples: (green + 256 red) / 65535.
void store_tga16_samples(const unsigned char* pixels, std::size_t count, float* out) {
    const float* heights = code_heights().data();
    for (std::size_t i = 0; i < count; ++i, pixels += 3) out[i] = heights[pixels[1] | pixels[2] << 8];
}

}  // namespace

int read_tga16_from(FILE* file, heightfield& field, std::uint32_t& xsize, std::uint32_t& ysize, const char* name) {
    unsigned char header[targa_header_size];
    std::uint32_t width = 0, height = 0;
    if (!read_targa_header(file, header, width, height)) return targa_truncated(name);
    targa_pixels pixels;
    if (!start_targa_pixels(file, header, name, pixels)) return targa_truncated(name);
    xsize = width;
    ysize = height;

    // Memory grows with the pixels actually read, so a header that claims
    // more than the file holds costs no more than the file.
    const std::uint64_t expected = static_cast<std::uint64_t>(width) * height;
    field.clear();
    if (!reserve_samples(field, std::min<std::uint64_t>(expected, bytes_left(file) / 3)))
        fail_heightfield_allocation(expected);
    std::vector<unsigned char> chunk(3 * targa_chunk_pixels);
    while (field.size() < expected) {
        const std::size_t wanted =
            static_cast<std::size_t>(std::min<std::uint64_t>(expected - field.size(), targa_chunk_pixels));
        bool cut_short = false;
        const std::size_t got = read_targa_pixels(pixels, chunk.data(), wanted, expected - field.size(), &cut_short);
        const std::size_t had = field.size();
        if (had + got > field.capacity() && !reserve_samples(field, std::min<std::uint64_t>(expected, 2 * (had + got))))
            fail_heightfield_allocation(expected);
        field.resize(had + got);
        store_tga16_samples(chunk.data(), got, field.data() + had);
        if (got < wanted || cut_short) return targa_truncated(name);
    }
    return 0;
}

static int read_tga16_unguarded(heightfield& field, std::uint32_t& xsize, std::uint32_t& ysize, const char* name) {
    input_stream file = open_targa(name);
    return read_tga16_from(file.get(), field, xsize, ysize, name);
}

// v = 65535 * sample truncated toward zero, clamped to 0..65535 (values
// outside [0, 1] once wrapped round, and came back as other heights).
static int write_tga16_unguarded(const heightfield& field, std::uint32_t xsize, std::uint32_t ysize, const char* name) {
    output_file file = create_targa(name, xsize, ysize);
    clamped_levels level{65535.0, 65535};
    const std::size_t count = static_cast<std::size_t>(xsize) * ysize;
    for (std::size_t i = 0; i < count; ++i) {
        const std::int64_t v = level(static_cast<double>(field[i]));
        const unsigned char pixel[3] = {0, static_cast<unsigned char>(v & 0xff),
                                        static_cast<unsigned char>((v >> 8) & 0xff)};
        std::fwrite(pixel, 1, 3, file.get());
    }
    finish_output(file);
    warn_clamped(name, level);
    return 0;
}

// The public entry points: a failure inside comes back as the status.
int read_tga16(heightfield& field, std::uint32_t& xsize, std::uint32_t& ysize, const char* name) {
    return guarded([&] { return read_tga16_unguarded(field, xsize, ysize, name); });
}

int write_tga16(const heightfield& field, std::uint32_t xsize, std::uint32_t ysize, const char* name) {
    return guarded([&] { return write_tga16_unguarded(field, xsize, ysize, name); });
}

}  // namespace zeb
