// The converter's command line, options included, on a small real field
// held in memory (a memfd), so that nothing is written to any folder.
#include <sys/mman.h>
#include <unistd.h>

#include <string>

#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const int field = [] {
        const int descriptor = memfd_create("zebfuzz.pgm", 0);
        static const char pgm[] = "P5\n3 2\n255\n\x00\x80\xff\x40\xc0\x20";
        if (descriptor < 0 || write(descriptor, pgm, sizeof pgm - 1) != static_cast<ssize_t>(sizeof pgm - 1))
            __builtin_trap();
        return descriptor;
    }();
    // zeb reads the descriptor from where it stands: from the start, each time.
    if (lseek(field, 0, SEEK_SET) != 0) __builtin_trap();
    expect_invariant(fuzz_zeb_arguments(data, size, "/proc/self/fd/" + std::to_string(field)));
    return 0;
}
