// The converter's command line, options included, on a small real field
// held in memory (a memfd); the mesh, material files and previews it writes
// go to a scratch folder of its own, emptied after each input.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "fuzz_support.h"

namespace {

char scratch_folder[] = "/tmp/zebfuzz.XXXXXX";

// The scratch folder is emptied after each input and goes when the fuzzer ends.
void remove_scratch_folder() { rmdir(scratch_folder); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const int field = [] {
        const int descriptor = memfd_create("zebfuzz.pgm", 0);
        static const char pgm[] = "P5\n3 2\n255\n\x00\x80\xff\x40\xc0\x20";
        if (descriptor < 0 || write(descriptor, pgm, sizeof pgm - 1) != static_cast<ssize_t>(sizeof pgm - 1))
            __builtin_trap();
        return descriptor;
    }();
    static const fuzz_scratch scratch = [] {
        if (mkdtemp(scratch_folder) == nullptr) __builtin_trap();
        std::atexit(remove_scratch_folder);
        // The textures are taken by their signatures, never decoded.
        fuzz_scratch made;
        made.folder = scratch_folder;
        made.texture_png = std::string("\x89PNG\r\n\x1a\n", 8) + "not decoded";
        made.texture_jpeg = "\xff\xd8\xff not decoded";
        return made;
    }();
    // zeb reads the descriptor from where it stands: from the start, each time.
    if (lseek(field, 0, SEEK_SET) != 0) __builtin_trap();
    expect_invariant(fuzz_zeb_arguments(data, size, "/proc/self/fd/" + std::to_string(field), scratch));
    return 0;
}
