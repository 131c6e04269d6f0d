// BMP pictures (Windows bitmaps, any depth gd reads: 1 to 32 bits,
// uncompressed or run-length encoded), decoded by gd and read as the luma
// of their pixels. Recognised by "BM", the reserved zeros and the size of a
// known information header.
#include <cstring>

#include "fieldio/formats.h"
#include "fieldio/gd_image.h"
#include "fieldio/report.h"

namespace zeb {

namespace {

std::uint32_t le32(const unsigned char* p) {
    return static_cast<std::uint32_t>(p[0] | p[1] << 8 | p[2] << 16) | static_cast<std::uint32_t>(p[3]) << 24;
}

constexpr std::uint32_t header_sizes[] = {12, 40, 52, 56, 64, 108, 124};

}  // namespace

bool is_bmp(const unsigned char* head, std::size_t size) {
    if (size < 26 || head[0] != 'B' || head[1] != 'M' || le32(head + 6) != 0) return false;
    for (const std::uint32_t header : header_sizes)
        if (le32(head + 14) == header) return true;
    return false;
}

int read_bmp_from(FILE* file, heightfield& field, std::uint32_t& xsize, std::uint32_t& ysize, const char* name,
                  const read_options&) {
    unsigned char head[34] = {};
    const std::size_t got = std::fread(head, 1, sizeof head, file);
    if (std::fseek(file, 0, SEEK_SET) != 0 || got < 26) fail("BMP file %s ends inside its header\n", name);
    // The OS/2 header has 16-bit sizes; the others 32-bit, a negative
    // height for rows stored from the top.
    const bool small = le32(head + 14) == 12;
    const std::uint64_t width = small ? (head[18] | head[19] << 8) : le32(head + 18);
    const std::int64_t height = small ? (head[20] | head[21] << 8) : static_cast<std::int32_t>(le32(head + 22));
    const std::uint32_t compression = small || got < 34 ? 0 : le32(head + 30);
    // Uncompressed, a byte holds at most 8 pixels; run-length encoded, two
    // bytes may stand for 255.
    const std::uint64_t most_per_byte = compression == 1 || compression == 2 ? 128 : 8;
    return read_gd_picture(file, field, xsize, ysize, name, "BMP", gdImageCreateFromBmpPtr,
                           width * static_cast<std::uint64_t>(height < 0 ? -height : height), most_per_byte);
}

}  // namespace zeb
