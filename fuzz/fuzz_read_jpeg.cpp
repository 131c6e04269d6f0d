// read_jpeg: JPEG heightfields, from memory.
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    expect_invariant(fuzz_heightfield_input(data, size, read_jpeg_from));
    return 0;
}
