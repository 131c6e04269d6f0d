// WebP pictures (lossy and lossless), decoded by gd through libwebp and read
// as the luma of their pixels, alpha ignored. Recognised by "RIFF" and
// "WEBP".
#include <webp/decode.h>

#include <cstring>

#include "fieldio/formats.h"
#include "fieldio/gd_image.h"
#include "fieldio/report.h"

namespace zeb {

bool is_webp(const unsigned char* head, std::size_t size) {
    return size >= 12 && std::memcmp(head, "RIFF", 4) == 0 && std::memcmp(head + 8, "WEBP", 4) == 0;
}

int read_webp_from(FILE* file, heightfield& field, std::uint32_t& xsize, std::uint32_t& ysize, const char* name,
                   const read_options&) {
    // The canvas's size from the headers, to bound the claim by the bytes.
    unsigned char head[64] = {};
    const std::size_t got = std::fread(head, 1, sizeof head, file);
    if (std::fseek(file, 0, SEEK_SET) != 0) fail("Could not read WebP file %s\n", name);
    int width = 0, height = 0;
    if (!WebPGetInfo(head, got, &width, &height)) fail("Could not decode %s as a WebP image.\n", name);
    // A lossless image of one colour takes a few bytes for any size; this
    // only stops claims no encoder could make.
    constexpr std::uint64_t most_per_byte = std::uint64_t{1} << 16;
    return read_gd_picture(file, field, xsize, ysize, name, "WebP", gdImageCreateFromWebpPtr,
                           static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height), most_per_byte);
}

}  // namespace zeb
