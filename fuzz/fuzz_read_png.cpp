// read_png: every colour type and depth, through libspng.
#include "fieldio/fieldio.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    return fuzz_heightfield_reader(data, size, ".png", read_png);
}
