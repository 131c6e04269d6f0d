// read_tga16: 16-bit heights in a 24-bit Targa image.
#include "fieldio/fieldio.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const char* name = write_fuzz_input(data, size, ".tga");
    heightfield field;
    std::uint32_t xsize = 0, ysize = 0;
    try {
        if (read_tga16(field, xsize, ysize, name) == 0 && field.size() != static_cast<std::size_t>(xsize) * ysize)
            __builtin_trap();
    } catch (const fatal_error&) {
    }
    return 0;
}
