#include "fieldio/targa.h"

#include <algorithm>
#include <cstring>

namespace zeb {

bool read_targa_header(FILE* file, unsigned char header[targa_header_size], std::uint32_t& xsize,
                       std::uint32_t& ysize) {
    if (std::fread(header, 1, targa_header_size, file) != targa_header_size) return false;
    xsize = header[12] + 256u * header[13];
    ysize = header[14] + 256u * header[15];
    return true;
}

input_stream open_targa(const char* name) {
    input_stream file = open_input(name);
    if (!file) fail("Trouble opening TGA file %s\n", name);
    return file;
}

int targa_truncated(const char* name) {
    zeb::say(zeb::line_kind::error, "Read error, %s file appears truncated.\n", name);
    return 1;
}

output_file create_targa(const char* name, std::uint32_t xsize, std::uint32_t ysize) {
    if (xsize > 65535 || ysize > 65535)
        fail("Cannot write %s: a Targa image holds at most 65535 x 65535 pixels, not %u x %u.\n", name, xsize, ysize);
    output_file file = open_output(name, "wb");
    if (!file) fail("Trouble opening TGA file %s\n", name);
    // An uncompressed true-colour, top-down image: 0, 0, 2, nine zeros, the
    // sizes, 24 bits a pixel and descriptor 32.
    unsigned char header[targa_header_size] = {0, 0, 2};
    header[12] = static_cast<unsigned char>(xsize % 256);
    header[13] = static_cast<unsigned char>(xsize / 256 % 256);
    header[14] = static_cast<unsigned char>(ysize % 256);
    header[15] = static_cast<unsigned char>(ysize / 256 % 256);
    header[16] = 24;
    header[17] = 32;
    std::fwrite(header, 1, targa_header_size, file.get());
    return file;
}

bool start_targa_pixels(FILE* file, const unsigned char header[targa_header_size], const char* name,
                        targa_pixels& pixels) {
    const int type = header[2], bits = header[16];
    if ((type != 2 && type != 10) || (bits != 24 && bits != 32))
        fail("TGA file %s has image type %d with %d bits per pixel, which is not supported\n", name, type, bits);
    // Bit 5 of the descriptor set means the top row comes first.
    if ((header[17] & 0x20) == 0)
        zeb::say(zeb::line_kind::error,
                 "Warning: TGA file %s declares its rows bottom-up; they are read in file order\n", name);
    // The identification field, then the colour map: entries of
    // ceil(entry bits / 8) bytes, present when the map type is 1.
    long skip = header[0];
    if (header[1] == 1) skip += static_cast<long>(header[5] | header[6] << 8) * ((header[7] + 7) / 8);
    for (unsigned char scratch[256]; skip > 0;) {
        const std::size_t step = static_cast<std::size_t>(std::min<long>(skip, sizeof scratch));
        if (std::fread(scratch, 1, step, file) != step) return false;
        skip -= static_cast<long>(step);
    }
    pixels.file = file;
    pixels.bytes_per_pixel = static_cast<std::size_t>(bits / 8);
    pixels.run_length = type == 10;
    return true;
}

namespace {

// Copies one pixel count times: the inner loop of a run-length packet,
// done by doubling the copied span, a few block copies instead of a
// byte-by-byte loop.
void repeat_pixel(const unsigned char pixel[3], unsigned char* out, std::size_t count) {
    if (count == 0) return;
    std::memcpy(out, pixel, 3);
    for (std::size_t done = 1; done < count;) {
        const std::size_t step = std::min(done, count - done);
        std::memcpy(out + 3 * done, out, 3 * step);
        done += step;
    }
}

// Whole stored pixels of bytes_per_pixel bytes, kept as their first three.
std::size_t read_raw_pixels(targa_pixels& pixels, unsigned char* buffer, std::size_t count, bool* cut_short) {
    if (pixels.bytes_per_pixel == 3) {
        const std::size_t bytes = std::fread(buffer, 1, 3 * count, pixels.file);
        *cut_short = bytes % 3 != 0;
        return bytes / 3;
    }
    std::size_t got = 0;
    for (unsigned char pixel[4]; got < count; ++got) {
        const std::size_t bytes = std::fread(pixel, 1, 4, pixels.file);
        if (bytes != 4) {
            *cut_short = bytes != 0;
            break;
        }
        std::memcpy(buffer + 3 * got, pixel, 3);
    }
    return got;
}

// A run-length packet: a header byte whose top bit marks a run of one
// repeated pixel and whose low seven bits count the pixels, less one, then
// the one pixel of a run or the pixels of a raw packet.
std::size_t read_packed_pixels(targa_pixels& pixels, unsigned char* buffer, std::size_t max_pixels,
                               std::uint64_t pixels_left, bool* cut_short) {
    std::size_t got = 0;
    while (got < max_pixels) {
        if (pixels.packet_left == 0) {
            const int packet = std::fgetc(pixels.file);
            if (packet == EOF) return got;  // the caller sees the image end early
            pixels.packet_left = static_cast<std::size_t>(packet & 0x7f) + 1;
            pixels.repeating = (packet & 0x80) != 0;
            if (pixels.packet_left > pixels_left - got) {
                *cut_short = true;  // a packet that runs past the image
                return got;
            }
            if (pixels.repeating &&
                std::fread(pixels.repeated, 1, pixels.bytes_per_pixel, pixels.file) != pixels.bytes_per_pixel) {
                *cut_short = true;
                return got;
            }
        }
        const std::size_t take = std::min(pixels.packet_left, max_pixels - got);
        if (pixels.repeating) {
            repeat_pixel(pixels.repeated, buffer + 3 * got, take);
        } else {
            const std::size_t read = read_raw_pixels(pixels, buffer + 3 * got, take, cut_short);
            if (read < take) {
                *cut_short = true;
                return got + read;
            }
        }
        got += take;
        pixels.packet_left -= take;
    }
    return got;
}

}  // namespace

std::size_t read_targa_pixels(targa_pixels& pixels, unsigned char* buffer, std::size_t max_pixels,
                              std::uint64_t pixels_left, bool* cut_short) {
    *cut_short = false;
    if (pixels.run_length) return read_packed_pixels(pixels, buffer, max_pixels, pixels_left, cut_short);
    return read_raw_pixels(pixels, buffer, max_pixels, cut_short);
}

}  // namespace zeb
