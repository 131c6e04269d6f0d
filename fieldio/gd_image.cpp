#include "fieldio/gd_image.h"

#include <cerrno>
#include <climits>
#include <cstring>
#include <string>

#include <cstdint>
#include <cstring>

#include "fieldio/report.h"

namespace zeb {

namespace {

bool skip(FILE* file, long count) { return std::fseek(file, count, SEEK_CUR) == 0; }

// What the stream's first image claims and holds. Layout:
// "GIF87a"/"GIF89a", a 7-byte screen descriptor whose packed byte tells the
// size of a global colour table, extension blocks (0x21, a label, then
// sub-blocks each led by its length, ended by 0), and the image descriptor
// (0x2C, left, top, width, height, little-endian, a packed byte telling the
// size of a local colour table), the LZW code size and the image data in
// sub-blocks. Like gd, other bytes between blocks are passed over and 0x3B
// ends the stream.
struct first_image {
    std::uint64_t pixels = 0;      // 0: no image descriptor (gd then judges the stream)
    std::uint64_t data_bytes = 0;  // in its image-data sub-blocks
    bool cut_short = false;        // the stream ends inside the image data
};

// Sums the sub-blocks that follow; false when the stream ends first.
bool sum_sub_blocks(FILE* file, std::uint64_t& bytes) {
    for (int length = std::fgetc(file); length != 0; length = std::fgetc(file)) {
        if (length == EOF) return false;
        unsigned char block[255];
        const std::size_t got = std::fread(block, 1, static_cast<std::size_t>(length), file);
        bytes += got;
        if (got != static_cast<std::size_t>(length)) return false;
    }
    return true;
}

first_image scan_first_image(FILE* file) {
    first_image image;
    unsigned char header[13];
    if (std::fread(header, 1, sizeof header, file) != sizeof header || std::memcmp(header, "GIF", 3) != 0) return image;
    if ((header[10] & 0x80) && !skip(file, 3L << ((header[10] & 7) + 1))) return image;
    for (;;) {
        const int block = std::fgetc(file);
        if (block == 0x2c) {
            unsigned char descriptor[9];
            if (std::fread(descriptor, 1, sizeof descriptor, file) != sizeof descriptor) return image;
            const std::uint64_t width = descriptor[4] | descriptor[5] << 8;
            const std::uint64_t height = descriptor[6] | descriptor[7] << 8;
            image.pixels = width * height;
            const bool local_table = (descriptor[8] & 0x80) != 0;
            image.cut_short = (local_table && !skip(file, 3L << ((descriptor[8] & 7) + 1))) ||
                              std::fgetc(file) == EOF || !sum_sub_blocks(file, image.data_bytes);
            return image;
        }
        if (block == EOF || block == 0x3b) return image;
        if (block != 0x21) continue;
        if (std::fgetc(file) == EOF) return image;
        std::uint64_t ignored = 0;
        if (!sum_sub_blocks(file, ignored)) return image;
    }
}

}  // namespace

gd_image decode_gif(FILE* file, bool* cut_short) {
    // An LZW code is at least 2 bits wide and stands for at most 4096
    // pixels, so n bytes of image data cannot describe more than n * 16384
    // pixels. gd fills what the data lacks with index 0, so a short file
    // claiming a huge image would otherwise cost gigabytes.
    const first_image claim = scan_first_image(file);
    if (std::fseek(file, 0, SEEK_SET) != 0) return nullptr;
    if (claim.pixels / 16384 > claim.data_bytes && claim.pixels != 0) return nullptr;
    // gd's own image is as large as the field it becomes: the same ceiling.
    if (claim.pixels > max_heightfield_samples) return nullptr;
    if (cut_short != nullptr) *cut_short = claim.cut_short;
    return gd_image(gdImageCreateFromGif(file));
}

void warn_cut_short(const char* name) {
    zeb::say(zeb::line_kind::error, "Warning: GIF file %s ends before its image is complete; the missing rows are 0\n",
             name);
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

int read_gd_picture(FILE* file, heightfield& field, std::uint32_t& xsize, std::uint32_t& ysize, const char* name,
                    const char* format, gdImagePtr (*decode)(int size, void* data), std::uint64_t claimed_pixels,
                    std::uint64_t most_pixels_per_byte) {
    std::string bytes;
    if (!read_rest(file, bytes)) fail("Could not read %s file %s: %s\n", format, name, std::strerror(errno));
    if (bytes.size() > INT32_MAX) fail("%s file %s is larger than gd reads (2 GiB)\n", format, name);
    if (claimed_pixels / most_pixels_per_byte > bytes.size())
        fail("%s file %s claims %llu pixels, more than its %zu bytes can hold\n", format, name,
             static_cast<unsigned long long>(claimed_pixels), bytes.size());
    const gd_image image(decode(static_cast<int>(bytes.size()), bytes.data()));
    if (!image) fail("Could not decode %s as a %s image.\n", name, format);
    const int width = gdImageSX(image.get()), height = gdImageSY(image.get());
    allocate_image_field(field, static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height));
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const int colour = gdImageGetPixel(image.get(), x, y);
            field[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)] =
                static_cast<float>(luma(gdImageRed(image.get(), colour) / 255.0,
                                        gdImageGreen(image.get(), colour) / 255.0,
                                        gdImageBlue(image.get(), colour) / 255.0));
        }
    xsize = static_cast<std::uint32_t>(width);
    ysize = static_cast<std::uint32_t>(height);
    say(line_kind::report, "%s file %s: [%d x %d]\n", format, name, width, height);
    return 0;
}

}  // namespace zeb
