// The file-type table and the loading and saving dispatch.
//
// format_table is the one place that knows a format: its extension, code,
// reader and writer and the progress message of saving it. Adding a format
// is one row here and one source file.
#include <cstdio>
#include <cctype>
#include <cerrno>
#include <cstring>

#include "fieldio/fieldio.h"
#include "fieldio/report.h"
#include "fieldio/formats.h"

namespace zeb {

namespace {

using reader_fn = int (*)(heightfield&, std::uint32_t&, std::uint32_t&, const char*);
using writer_fn = int (*)(const heightfield&, std::uint32_t, std::uint32_t, const char*);

// Binds the matrix name to "topo", because writer_fn has no parameter for the fifth argument that
// write_mat takes.
int write_mat_topo(const heightfield& field, std::uint32_t xsize, std::uint32_t ysize, const char* name) {
    return write_mat(field, xsize, ysize, name, "topo");
}

int write_octave_topo(const heightfield& field, std::uint32_t xsize, std::uint32_t ysize, const char* name) {
    return write_octave(field, xsize, ysize, name, "topo");
}

struct format_entry {
    // Compared whole with the last four characters of a name, so an entry must be exactly four
    // characters, dot included, to match.
    const char* extension;
    int type;
    reader_fn reader;    // formats recognised by their content share read_by_content
    writer_fn writer;    // null: the format is not written
    const char* message;  // printed before the writer runs
};

// In the matching order of the extensions: the first equal one wins.
constexpr format_entry format_table[] = {
    {".gif", TYPE_GIF, read_by_content, write_gif_field, "Writing GIF file...\n"},
    {".pot", TYPE_POT, read_pot, write_pot, "Writing POT file...\n"},
    {".tga", TYPE_TGA, read_tga16, write_tga16, "Writing TGA file...\n"},
    {".pgm", TYPE_PGM, read_by_content, write_pgm_ascii, "Writing PGM ascii...\n"},
    {".pg8", TYPE_PG8, read_by_content, write_pgm_binary, "Writing PGM binary...\n"},
    {".mat", TYPE_MAT, read_by_content, write_mat_topo, "Writing Matlab file...\n"},
    {".oct", TYPE_OCT, read_by_content, write_octave_topo, "Writing Octave file...\n"},
    {".png", TYPE_PNG, read_by_content, write_png, "Writing PNG file...\n"},
    {".tif", TYPE_TIF, read_by_content, write_tiff, "Writing TIFF file...\n"},
};

// Later formats' names, matched in any letter case at the name's end.
struct suffix_entry {
    // Must be lower case: only the characters of the name are folded before the comparison.
    const char* suffix;
    int type;
};
// JPEG has no row in format_table, so its code comes only from here; ".jpeg" is also too long for
// the four-character comparison there. ".tif" is repeated to catch spellings such as ".TIF".
constexpr suffix_entry suffix_table[] = {{".jpg", TYPE_JPG}, {".jpeg", TYPE_JPG}, {".tif", TYPE_TIF}, {".tiff", TYPE_TIF}};

bool ends_with_any_case(const char* name, const char* suffix) {
    const std::size_t length = std::strlen(name), wanted = std::strlen(suffix);
    // Keeps the unsigned length - wanted below from wrapping round when the name is shorter than
    // the suffix.
    if (length < wanted) return false;
    for (std::size_t i = 0; i < wanted; ++i)
        if (std::tolower(static_cast<unsigned char>(name[length - wanted + i])) != suffix[i]) return false;
    return true;
}

// Null for a code without a row, such as TYPE_JPG. Loading then falls back to the content, while
// saving returns 1.
const format_entry* entry_of(int type) {
    for (const format_entry& entry : format_table)
        if (entry.type == type) return &entry;
    return nullptr;
}

// Takes the last four characters whether or not they start with a dot: "hill.gif" gives ".gif",
// "hill.jpeg" gives "jpeg". Null for shorter names.
const char* extension_of(const char* name) {
    const std::size_t length = std::strlen(name);
    return length < 4 ? nullptr : name + length - 4;
}

// size is the number of bytes really read, so a short file fails here before unread bytes are
// compared. The length is passed in because the TIFF signatures hold zero bytes, where strlen
// would stop early.
bool starts_with(const unsigned char* data, std::size_t size, const char* signature, std::size_t length) {
    return size >= length && std::memcmp(data, signature, length) == 0;
}

}  // namespace

// The exact table goes first, then the suffixes in any case: "a.TIF" is found by the second loop,
// while "a.GIF" is found by neither and has no type.
std::optional<int> type_from_extension(const char* name) {
    const char* extension = extension_of(name);
    if (extension == nullptr) return std::nullopt;
    for (const format_entry& entry : format_table)
        if (std::strcmp(extension, entry.extension) == 0) return entry.type;
    for (const suffix_entry& entry : suffix_table)
        if (ends_with_any_case(name, entry.suffix)) return entry.type;
    return std::nullopt;
}

// For the formats that share read_by_content the code does not bind the reader: a TIFF file loaded
// as TYPE_PNG is still read as TIFF. Only TYPE_POT and TYPE_TGA force theirs.
static int load_heightfield_unguarded(heightfield& field, std::uint32_t& xsize, std::uint32_t& ysize, const char* name, int type) {
    const format_entry* entry = entry_of(type);
    const reader_fn reader = entry != nullptr ? entry->reader : read_by_content;
    return reader(field, xsize, ysize, name);
}

static int load_by_extension_unguarded(heightfield& field, std::uint32_t& xsize, std::uint32_t& ysize, const char* name) {
    std::optional<int> type = type_from_extension(name);
    // Standard input and the other descriptors have no name to go by.
    if (!type && zeb::named_descriptor(name, false)) return read_by_content(field, xsize, ysize, name);
    if (!type) {
        // Loading goes on after this message. The PGM row's reader is read_by_content, so the
        // signature still decides and a PNG file without an extension loads.
        zeb::say(zeb::line_kind::error, "Warning: %s has a missing or unknown file extension\n", name);
        type = TYPE_PGM;
    }
    return load_heightfield(field, xsize, ysize, name, *type);
}

// Picks the reader from the leading bytes of a stream positioned at its start. Only the version 5
// MAT reader receives variable; for the other formats it has no effect.
int read_by_content_from(FILE* file, heightfield& field, std::uint32_t& xsize, std::uint32_t& ysize, const char* name,
                         const char* variable) {
    // Eight bytes hold the longest signature tested against this buffer, the PNG one.
    unsigned char signature[8];
    // Only two bytes are taken at first, because read_pgm must find the stream at the third; the
    // PGM path thus needs no seek.
    const std::size_t first = std::fread(signature, 1, 2, file);
    if (first != 2) fail_short_read(file, "Could not read file", first == 0 ? "the file is empty" : "the file ends after one byte");

    const bool p5 = starts_with(signature, 2, "P5", 2);
    if (p5 || starts_with(signature, 2, "P2", 2)) {
        // The PGM reader goes on after the two signature bytes.
        read_pgm(file, p5, field, xsize, ysize, name);
        return 0;
    }
    // Counts the two bytes already read. A five-byte file gives got = 5, which rules out PNG but
    // still allows the shorter signatures.
    const std::size_t got = 2 + std::fread(signature + 2, 1, sizeof signature - 2, file);
    // The other readers start from the beginning of the stream.
    if (std::fseek(file, 0, SEEK_SET) != 0) fail_with_errno("Could not read file");
    if (starts_with(signature, got, "GI", 2)) return read_gif_field_from(file, field, xsize, ysize, name);
    if (starts_with(signature, got, png_signature, sizeof png_signature)) return read_png_from(file, field, xsize, ysize, name);
    if (starts_with(signature, got, "\xff\xd8\xff", 3)) return read_jpeg_from(file, field, xsize, ysize, name);
    // The version 5 MAT test needs the 128-byte text header, far more than the signature buffer
    // holds. A shorter file passes its real count, and the stream is rewound again for whichever
    // reader follows.
    unsigned char header[128];
    const std::size_t header_bytes = std::fread(header, 1, sizeof header, file);
    if (std::fseek(file, 0, SEEK_SET) != 0) fail_with_errno("Could not read file");
    if (is_mat5_header(header, header_bytes)) return read_mat5_from(file, field, xsize, ysize, name, variable);
    // Classic TIFF (42) and BigTIFF (43), either byte order.
    for (const char* tiff : {"II*\0", "MM\0*", "II+\0", "MM\0+"})
        if (starts_with(signature, got, tiff, 4)) return read_tiff_from(file, field, xsize, ysize, name);
    // The last resort: whatever matched no signature goes to the Level 4 MAT reader, which has to
    // accept or refuse it.
    return read_mat_from(file, field, xsize, ysize, name);
}

static int read_by_content_variable(heightfield& field, std::uint32_t& xsize, std::uint32_t& ysize, const char* name,
                                    const char* variable) {
    input_stream file = open_input(name);
    if (!file) fail_with_errno("Could not open input file ");
    // The status is held until the file is closed. release() gives up ownership first, so the
    // stream is not closed a second time on return, and a failed close turns the result into -1.
    const int status = read_by_content_from(file.get(), field, xsize, ysize, name, variable);
    // The PGM path has always returned the status of closing its file.
    return std::fclose(file.file.release()) == 0 ? status : -1;
}

static int read_by_content_unguarded(heightfield& field, std::uint32_t& xsize, std::uint32_t& ysize, const char* name) {
    return read_by_content_variable(field, xsize, ysize, name, nullptr);
}

static int save_heightfield_unguarded(const heightfield& field, std::uint32_t xsize, std::uint32_t ysize, const char* name, int type) {
    const format_entry* entry = entry_of(type);
    // Returns before the progress message and before a writer could create the file.
    if (entry == nullptr || entry->writer == nullptr) return 1;
    zeb::say_text(zeb::line_kind::report, entry->message);
    return entry->writer(field, xsize, ysize, name);
}

static int save_by_extension_unguarded(const heightfield& field, std::uint32_t xsize, std::uint32_t ysize, const char* name) {
    const std::optional<int> type = type_from_extension(name);
    if (!type) {
        // A name under four characters has no extension to show, so the message repeats the name
        // itself.
        const char* extension = extension_of(name);
        fail("Error: %s has a missing or unknown file extension %s\n", name, extension ? extension : name);
    }
    // Caught here because save_heightfield would return 1 for this code without saying why.
    if (*type == TYPE_JPG) fail("Error: %s: JPEG files are read, not written\n", name);
    return save_heightfield(field, xsize, ysize, name, *type);
}

// The public entry points: a failure inside comes back as the status.
int load_heightfield(heightfield& field, std::uint32_t& xsize, std::uint32_t& ysize, const char* name, int type) {
    return guarded([&] { return load_heightfield_unguarded(field, xsize, ysize, name, type); });
}

int load_by_extension(heightfield& field, std::uint32_t& xsize, std::uint32_t& ysize, const char* name) {
    return guarded([&] { return load_by_extension_unguarded(field, xsize, ysize, name); });
}

int read_by_content(heightfield& field, std::uint32_t& xsize, std::uint32_t& ysize, const char* name) {
    return guarded([&] { return read_by_content_unguarded(field, xsize, ysize, name); });
}

int load_variable(heightfield& field, std::uint32_t& xsize, std::uint32_t& ysize, const char* name, const char* variable) {
    // Only the content readers know of variables: .pot and .tga names keep
    // their readers.
    return guarded([&] {
        // An empty optional equals neither code, so *type is read only when it is set. An unknown
        // extension goes straight to the content, without the warning load_by_extension prints.
        const std::optional<int> type = type_from_extension(name);
        if (type == TYPE_POT || type == TYPE_TGA) return load_heightfield_unguarded(field, xsize, ysize, name, *type);
        return read_by_content_variable(field, xsize, ysize, name, variable);
    });
}

int save_heightfield(const heightfield& field, std::uint32_t xsize, std::uint32_t ysize, const char* name, int type) {
    return guarded([&] { return save_heightfield_unguarded(field, xsize, ysize, name, type); });
}

int save_by_extension(const heightfield& field, std::uint32_t xsize, std::uint32_t ysize, const char* name) {
    return guarded([&] { return save_by_extension_unguarded(field, xsize, ysize, name); });
}

}  // namespace zeb
