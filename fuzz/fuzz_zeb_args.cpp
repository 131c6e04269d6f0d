// The converter's command line, options included, on an empty PGM.
#include <cstdio>

#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const std::string empty_pgm = [] {
        const std::string path = fuzz_scratch_path(".pgm");
        FILE* f = std::fopen(path.c_str(), "wb");
        if (f == nullptr || std::fputs("P5\n0 0\n255\n", f) < 0 || std::fclose(f) != 0) __builtin_trap();
        return path;
    }();
    expect_invariant(fuzz_zeb_arguments(data, size, empty_pgm));
    return 0;
}
