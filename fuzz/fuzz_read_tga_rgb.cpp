// read_tga_rgb: true-colour Targa images as three planes, from memory.
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    expect_invariant(fuzz_tga_rgb_input(data, size));
    return 0;
}
