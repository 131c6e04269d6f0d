// read_by_content: PGM, GIF, PNG and MAT files, recognised by their content, from memory.
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    expect_invariant(fuzz_heightfield_input(data, size, read_by_content_input));
    return 0;
}
