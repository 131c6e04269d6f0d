#include "fieldio/gd_image.h"

#include <cstdint>
#include <cstring>

#include "fieldio/report.h"

namespace {

bool skip(FILE* file, long count) { return std::fseek(file, count, SEEK_CUR) == 0; }

// Width times height of the stream's first image, the size gd will
// allocate, or 0 when the stream holds no image descriptor (gd then judges
// it). Layout: "GIF87a"/"GIF89a", a 7-byte screen descriptor whose packed
// byte tells the size of a global colour table, extension blocks (0x21,
// a label, then sub-blocks each led by its length, ended by 0), and the
// image descriptor (0x2C, left, top, width, height, little-endian). Like
// gd, other bytes between blocks are passed over and 0x3B ends the stream.
std::uint64_t first_image_pixels(FILE* file) {
    unsigned char header[13];
    if (std::fread(header, 1, sizeof header, file) != sizeof header || std::memcmp(header, "GIF", 3) != 0) return 0;
    if ((header[10] & 0x80) && !skip(file, 3L << ((header[10] & 7) + 1))) return 0;
    for (;;) {
        const int block = std::fgetc(file);
        if (block == 0x2c) {
            unsigned char descriptor[8];
            if (std::fread(descriptor, 1, sizeof descriptor, file) != sizeof descriptor) return 0;
            const std::uint64_t width = descriptor[4] | descriptor[5] << 8;
            const std::uint64_t height = descriptor[6] | descriptor[7] << 8;
            return width * height;
        }
        if (block == EOF || block == 0x3b) return 0;
        if (block != 0x21) continue;
        if (std::fgetc(file) == EOF) return 0;
        for (int length = std::fgetc(file); length != 0; length = std::fgetc(file))
            if (length == EOF || !skip(file, length)) return 0;
    }
}

}  // namespace

gd_image decode_gif(FILE* file) {
    // An LZW code is at least 2 bits wide and stands for at most 4096
    // pixels, so a file of n bytes cannot describe more than n * 16384
    // pixels. gd fills what the data lacks with index 0, so a short file
    // claiming a huge image would otherwise cost gigabytes.
    const std::uint64_t file_bytes = bytes_left(file);
    const std::uint64_t pixels = first_image_pixels(file);
    if (std::fseek(file, 0, SEEK_SET) != 0) return nullptr;
    if (file_bytes != UINT64_MAX && pixels / 16384 > file_bytes) return nullptr;
    // gd's own image is as large as the field it becomes: the same ceiling.
    if (pixels > max_heightfield_samples) return nullptr;
    return gd_image(gdImageCreateFromGif(file));
}

gd_image new_gray_ramp_image(int width, int height) {
    gd_image image(gdImageCreate(width, height));
    if (!image) return image;
    for (int i = 0; i < 256; ++i) gdImageColorAllocate(image.get(), i > 2 ? i - 2 : 0, i, i > 3 ? i - 3 : 0);
    return image;
}

void save_gif(gdImagePtr image, const char* name) {
    output_file file = create_output(name, "wb");
    // gdImageGif reports nothing; a failed write shows in the stream.
    gdImageGif(image, file.get());
    finish_output(file);
}

void allocate_image_field(std::vector<float>& field, std::uint64_t samples) {
    if (!allocate_samples(field, samples))
        fail("Could not allocate %lu bytes for image.\n", static_cast<unsigned long>(samples * 4));
}
