// Shared part of the fuzz targets: the readers open files by name, so each
// input is written to a private scratch file first. A fatal_error is an
// ordinary outcome, not a crash. Run the targets with -close_fd_mask=3 to
// keep the readers' messages off the console; libFuzzer's own reports still
// reach it.
#pragma once

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "fieldio/report.h"

inline const std::string& fuzz_input_path(const char* suffix) {
    // A PGM header may claim any size; its missing samples are zeros, so the
    // reader allocates the claim. Beyond this limit that fails as it would
    // on a machine without the memory, instead of aborting under ASan.
    max_heightfield_samples = std::uint64_t{1} << 26;
    static const std::string path = "/tmp/zebfuzz." + std::to_string(getpid()) + suffix;
    return path;
}

inline const char* write_fuzz_input(const std::uint8_t* data, std::size_t size, const char* suffix) {
    const std::string& path = fuzz_input_path(suffix);
    FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) __builtin_trap();
    if (size != 0 && std::fwrite(data, 1, size, f) != size) __builtin_trap();
    std::fclose(f);
    return path.c_str();
}

// The body of a heightfield reader's target: a successful read must hand
// back exactly xsize * ysize samples.
template <typename Reader>
int fuzz_heightfield_reader(const std::uint8_t* data, std::size_t size, const char* suffix, Reader reader) {
    const char* name = write_fuzz_input(data, size, suffix);
    std::vector<float> field;
    std::uint32_t xsize = 0, ysize = 0;
    try {
        if (reader(field, xsize, ysize, name) == 0 && field.size() != static_cast<std::size_t>(xsize) * ysize)
            __builtin_trap();
    } catch (const fatal_error&) {
    }
    return 0;
}
