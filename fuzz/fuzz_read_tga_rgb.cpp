// read_tga_rgb: 24-bit Targa colour images as three planes.
#include "colour/tga_rgb.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const char* name = write_fuzz_input(data, size, ".tga");
    rgb_image image;
    try {
        if (read_tga_rgb(image, name) == 0) {
            const std::size_t pixels = static_cast<std::size_t>(image.xsize) * image.ysize;
            if (image.red.size() != pixels || image.green.size() != pixels || image.blue.size() != pixels)
                __builtin_trap();
        }
    } catch (const fatal_error&) {
    }
    return 0;
}
