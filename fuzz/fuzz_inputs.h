// What each fuzz target does with one input, shared with the ordinary test
// that replays the kept regression inputs: the readers read it from a
// stream in memory, the command line splits it into arguments. Each call
// returns false when an invariant breaks (a successful read must hand back
// exactly xsize * ysize samples); a fatal_error is an ordinary outcome.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <iterator>
#include <string>
#include <vector>

#include "colour/tga_rgb_stream.h"
#include "driver/driver.h"
#include "fieldio/formats.h"
#include "fieldio/report.h"

// The harness speaks the library's own names.
using namespace zeb;

// A stream over the input's bytes; fmemopen wants at least one byte.
inline file_ptr memory_stream(const std::uint8_t* data, std::size_t size, std::vector<char>& storage) {
    storage.assign(data, data + size);
    if (size == 0) storage.push_back('\0');
    file_ptr file(fmemopen(storage.data(), storage.size(), "rb"));
    if (file && size == 0) std::fgetc(file.get());
    return file;
}

using stream_reader = int (*)(FILE*, heightfield&, std::uint32_t&, std::uint32_t&, const char*);

// The readers that also take a variable name, as their targets call them.
inline int read_by_content_input(FILE* f, heightfield& field, std::uint32_t& x, std::uint32_t& y, const char* name) {
    return read_by_content_from(f, field, x, y, name);
}
inline int read_mat5_input(FILE* f, heightfield& field, std::uint32_t& x, std::uint32_t& y, const char* name) {
    return read_mat5_from(f, field, x, y, name, nullptr);
}

inline bool fuzz_heightfield_input(const std::uint8_t* data, std::size_t size, stream_reader reader) {
    // A PGM header may claim any size; its missing samples are zeros, so the
    // reader allocates the claim. Beyond this ceiling that fails as it would
    // on a machine without the memory, cheaply and without aborting under
    // AddressSanitizer.
    max_heightfield_samples = std::uint64_t{1} << 20;
    std::vector<char> storage;
    const file_ptr file = memory_stream(data, size, storage);
    if (!file) return true;
    // One field for every input, as a program reading file after file
    // would keep it: its storage is reused instead of mapped afresh.
    static heightfield field;
    field.clear();
    std::uint32_t xsize = 0, ysize = 0;
    try {
        if (reader(file.get(), field, xsize, ysize, "input") == 0 && field.size() != std::size_t{xsize} * ysize)
            return false;
    } catch (const fatal_error&) {
    }
    return true;
}

inline bool fuzz_tga_rgb_input(const std::uint8_t* data, std::size_t size) {
    // The same ceiling as for heightfields: a run-length image may claim
    // four billion pixels.
    max_heightfield_samples = std::uint64_t{1} << 20;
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

// A folder of the command line's own, in which each input's run writes its
// mesh, material file and preview, and finds the pictures it may take as
// textures; emptied after each input.
struct fuzz_scratch {
    std::string folder;
    std::string texture_png, texture_jpeg;          // bytes of a small picture of each kind
    mutable std::vector<std::string> last_written;  // what the last input's run left there, the pictures aside
};

inline void empty_folder(const std::string& folder) {
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(folder, error))
        std::filesystem::remove_all(entry.path(), error);
}

inline void write_whole(const std::string& name, const std::string& bytes) {
    if (FILE* f = std::fopen(name.c_str(), "wb")) {
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
    }
}

// The command line: the input's first byte chooses the kind of the mesh,
// and the rest splits at NUL bytes into up to eight arguments, which follow
// the two names zeb is given: a small real field (`field`, a 3 x 2 PGM) and
// that mesh in the scratch folder. zeb takes options anywhere, so the input's options
// are all read, and since nothing stands before the names no option can
// take one of them as its value. Every name the input gives stays in the
// scratch folder, where the run is made ('/' becomes '_'), and t.png and
// t.jpg are there to be textures. Numbers beyond 4 either way are brought
// to 4 or -4 and cells are a unit at the least (so cell counts stay small), previews are 16 pixels and every thread
// count is 1 (starting threads for a mesh of a few cells would be most of the run; the threaded writer has its own
// tests, under ThreadSanitizer too).
inline bool fuzz_zeb_arguments(const std::uint8_t* data, std::size_t size, const std::string& field,
                               const fuzz_scratch& scratch) {
    static const char* const meshes[] = {"m.raw", "m.inc", "m.stl", "m.obj", "m.ply", "m.glb", "m"};
    const char* mesh = meshes[size > 0 ? data[0] % std::size(meshes) : 0];
    std::vector<std::string> args = {"zeb", "--threads=1", field, mesh};
    std::string current;
    for (std::size_t i = 1; i < size && args.size() < 12; ++i) {
        if (data[i] == 0) {
            args.push_back(current);
            current.clear();
        } else {
            current.push_back(static_cast<char>(data[i] == '/' ? '_' : data[i]));
        }
    }
    if (args.size() < 12) args.push_back(current);
    // Replacement texts as strings: assigning a literal here trips a false
    // -Wrestrict in GCC 12.
    const std::string one_thread = "--threads=1", one = "1", four = "4", minus_four = "-4",
                      small_preview = "--preview-size=16", cell = "--cell=1";
    for (std::size_t i = 4; i < args.size(); ++i) {
        std::string& a = args[i];
        if (a.rfind("--threads=", 0) == 0) {
            a = one_thread;
        } else if (a == "--threads" && i + 1 < args.size()) {
            args[++i] = one;
        } else if (a.rfind("--preview-size", 0) == 0) {
            a = small_preview;
            if (a.size() == std::string("--preview-size").size() && i + 1 < args.size()) args[++i] = four;
        } else if (a.rfind("--cell", 0) == 0) {
            // Cells of at least a unit: the counts then stay as small as
            // the sizes below make them.
            a = cell;
            if (a.size() == std::string("--cell").size() && i + 1 < args.size()) args[++i] = one;
        } else if (a.rfind("--", 0) != 0 && std::fabs(std::strtod(a.c_str(), nullptr)) > 4) {
            a = std::strtod(a.c_str(), nullptr) < 0 ? minus_four : four;
        }
    }
    // Previews are 16 pixels whatever the input says.
    args.push_back(small_preview);
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);

    const int here = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (here < 0 || chdir(scratch.folder.c_str()) != 0) return false;
    write_whole("t.png", scratch.texture_png);
    write_whole("t.jpg", scratch.texture_jpeg);
    zeb_main(static_cast<int>(args.size()), argv.data());
    const bool back = fchdir(here) == 0;
    close(here);
    scratch.last_written.clear();
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(scratch.folder, error)) {
        const std::string name = entry.path().filename().string();
        if (name != "t.png" && name != "t.jpg") scratch.last_written.push_back(name);
    }
    empty_folder(scratch.folder);
    return back;
}
