// read_pot: 16-bit heights in a GIF twice as wide, from memory.
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    expect_invariant(fuzz_heightfield_input(data, size, read_pot_from));
    return 0;
}
