// The file-type table and the loading and saving dispatch.
#include <cstdio>
#include <cstring>

#include "fieldio/fieldio.h"
#include "fieldio/formats.h"

namespace {

struct extension_entry {
    const char* extension;
    int type;
};

// Matching order of the extensions; the first equal one wins.
constexpr extension_entry extension_table[] = {
    {".gif", TYPE_GIF}, {".pot", TYPE_POT}, {".tga", TYPE_TGA}, {".pgm", TYPE_PGM},
    {".pg8", TYPE_PG8}, {".mat", TYPE_MAT}, {".oct", TYPE_OCT}, {".png", TYPE_PNG},
};

const char* extension_of(const char* name) {
    const std::size_t length = std::strlen(name);
    return length < 4 ? nullptr : name + length - 4;
}

}  // namespace

std::optional<int> type_from_extension(const char* name) {
    const char* extension = extension_of(name);
    if (extension == nullptr) return std::nullopt;
    for (const extension_entry& entry : extension_table)
        if (std::strcmp(extension, entry.extension) == 0) return entry.type;
    return std::nullopt;
}

int load_heightfield(heightfield& field, std::uint32_t& xsize, std::uint32_t& ysize, const char* name, int type) {
    switch (type) {
        case TYPE_POT: return read_pot(field, xsize, ysize, name);
        case TYPE_TGA: return read_tga16(field, xsize, ysize, name);
        default: return read_by_content(field, xsize, ysize, name);
    }
}

int load_by_extension(heightfield& field, std::uint32_t& xsize, std::uint32_t& ysize, const char* name) {
    std::optional<int> type = type_from_extension(name);
    if (!type) {
        std::fprintf(stderr, "Warning: %s has a missing or unknown file extension\n", name);
        type = TYPE_PGM;
    }
    return load_heightfield(field, xsize, ysize, name, *type);
}

int read_by_content(heightfield& field, std::uint32_t& xsize, std::uint32_t& ysize, const char* name) {
    file_ptr file = open_file(name, "rb");
    if (!file) fail_with_errno("Could not open input file ");
    char signature[2];
    if (std::fread(signature, 1, 2, file.get()) != 2) fail_with_errno("Could not read file");

    const bool gif = signature[0] == 'G' && signature[1] == 'I';
    const bool p5 = signature[0] == 'P' && signature[1] == '5';
    const bool p2 = signature[0] == 'P' && signature[1] == '2';
    if (!p5 && !p2) {
        // The other readers open the file again by name.
        file.reset();
        return gif ? read_gif_field(field, xsize, ysize, name) : read_mat(field, xsize, ysize, name);
    }
    read_pgm(file.get(), p5, field, xsize, ysize, name);
    return std::fclose(file.release()) == 0 ? 0 : -1;
}

namespace {

struct writer_entry {
    int type;
    const char* message;
};

// Order and progress messages of the saving dispatch.
constexpr writer_entry writer_table[] = {
    {TYPE_GIF, "Writing GIF file...\n"},    {TYPE_PGM, "Writing PGM ascii...\n"},
    {TYPE_PG8, "Writing PGM binary...\n"},  {TYPE_POT, "Writing POT file...\n"},
    {TYPE_TGA, "Writing TGA file...\n"},    {TYPE_MAT, "Writing Matlab file...\n"},
    {TYPE_OCT, "Writing Octave file...\n"},
};

int call_writer(const heightfield& field, std::uint32_t xsize, std::uint32_t ysize, const char* name, int type) {
    switch (type) {
        case TYPE_GIF: return write_gif_field(field, xsize, ysize, name);
        case TYPE_PGM: return write_pgm_ascii(field, xsize, ysize, name);
        case TYPE_PG8: return write_pgm_binary(field, xsize, ysize, name);
        case TYPE_POT: return write_pot(field, xsize, ysize, name);
        case TYPE_TGA: return write_tga16(field, xsize, ysize, name);
        case TYPE_MAT: return write_mat(field, xsize, ysize, name, "topo");
        case TYPE_OCT: return write_octave(field, xsize, ysize, name, "topo");
        default: return 1;
    }
}

}  // namespace

int save_heightfield(const heightfield& field, std::uint32_t xsize, std::uint32_t ysize, const char* name, int type) {
    for (const writer_entry& entry : writer_table) {
        if (entry.type != type) continue;
        std::fputs(entry.message, stdout);
        // The message stands before anything the writer reports.
        std::fflush(stdout);
        return call_writer(field, xsize, ysize, name, type);
    }
    return 1;
}

int save_by_extension(const heightfield& field, std::uint32_t xsize, std::uint32_t ysize, const char* name) {
    const std::optional<int> type = type_from_extension(name);
    if (!type) {
        const char* extension = extension_of(name);
        fail("Error: %s has a missing or unknown file extension %s\n", name, extension ? extension : name);
    }
    return save_heightfield(field, xsize, ysize, name, *type);
}
