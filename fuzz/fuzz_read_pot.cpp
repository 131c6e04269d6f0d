// read_pot: 16-bit heights in a GIF twice as wide.
#include "fieldio/fieldio.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    return fuzz_heightfield_reader(data, size, ".pot", read_pot);
}
