// read_mat5: MAT version 5 files, from memory (libmatio reads them from a
// memory file).
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    expect_invariant(fuzz_heightfield_input(data, size, read_mat5_input));
    return 0;
}
