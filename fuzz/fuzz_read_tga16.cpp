// read_tga16: 16-bit heights in a 24-bit Targa image.
#include "fieldio/fieldio.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    return fuzz_heightfield_reader(data, size, ".tga", read_tga16);
}
