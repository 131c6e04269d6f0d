// What each fuzz target does with one input, shared with the ordinary test
// that replays the kept regression inputs: the readers read it from a
// stream in memory, the command line splits it into arguments. Each call
// returns false when an invariant breaks (a successful read must hand back
// exactly xsize * ysize samples); a fatal_error is an ordinary outcome.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "colour/tga_rgb_stream.h"
#include "driver/driver.h"
#include "fieldio/formats.h"
#include "fieldio/report.h"

// A stream over the input's bytes; fmemopen wants at least one byte.
inline file_ptr memory_stream(const std::uint8_t* data, std::size_t size, std::vector<char>& storage) {
    storage.assign(data, data + size);
    if (size == 0) storage.push_back('\0');
    file_ptr file(fmemopen(storage.data(), storage.size(), "rb"));
    if (file && size == 0) std::fgetc(file.get());
    return file;
}

using stream_reader = int (*)(FILE*, heightfield&, std::uint32_t&, std::uint32_t&, const char*);

inline bool fuzz_heightfield_input(const std::uint8_t* data, std::size_t size, stream_reader reader) {
    // A PGM header may claim any size; its missing samples are zeros, so the
    // reader allocates the claim. Beyond this ceiling that fails as it would
    // on a machine without the memory, cheaply and without aborting under
    // AddressSanitizer.
    max_heightfield_samples = std::uint64_t{1} << 18;
    std::vector<char> storage;
    const file_ptr file = memory_stream(data, size, storage);
    if (!file) return true;
    heightfield field;
    std::uint32_t xsize = 0, ysize = 0;
    try {
        if (reader(file.get(), field, xsize, ysize, "input") == 0 && field.size() != std::size_t{xsize} * ysize)
            return false;
    } catch (const fatal_error&) {
    }
    return true;
}

inline bool fuzz_tga_rgb_input(const std::uint8_t* data, std::size_t size) {
    std::vector<char> storage;
    const file_ptr file = memory_stream(data, size, storage);
    if (!file) return true;
    rgb_image image;
    try {
        if (read_tga_rgb_from(file.get(), image, "input") == 0) {
            const std::size_t pixels = std::size_t{image.xsize} * image.ysize;
            if (image.red.size() != pixels || image.green.size() != pixels || image.blue.size() != pixels) return false;
        }
    } catch (const fatal_error&) {
    }
    return true;
}

// The command line: the input splits at NUL bytes into up to eight
// arguments after the program name. Options are kept; the first argument
// that is not one becomes an empty PGM (written once, to `empty_pgm`) and
// the next /dev/null, so a run stays short and writes nothing.
inline bool fuzz_zeb_arguments(const std::uint8_t* data, std::size_t size, const std::string& empty_pgm) {
    std::vector<std::string> args = {"zeb"};
    std::string current;
    for (std::size_t i = 0; i < size && args.size() < 9; ++i) {
        if (data[i] == 0) {
            args.push_back(current);
            current.clear();
        } else {
            current.push_back(static_cast<char>(data[i]));
        }
    }
    if (args.size() < 9) args.push_back(current);
    std::size_t first = 1;
    while (first < args.size() && args[first].rfind("--", 0) == 0 && args[first] != "--") ++first;
    if (first < args.size() && args[first] == "--") ++first;
    if (first < args.size()) args[first] = empty_pgm;
    if (first + 1 < args.size()) args[first + 1] = "/dev/null";
    // Thread counts are clamped: many threads per input only slow the run.
    for (std::string& a : args)
        if (a.rfind("--threads", 0) == 0) a = "--threads=2";
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    zeb_main(static_cast<int>(args.size()), argv.data());
    return true;
}
