// read_by_content: PGM, GIF and MAT files.
#include "fieldio/fieldio.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    return fuzz_heightfield_reader(data, size, ".pgm", read_by_content);
}
