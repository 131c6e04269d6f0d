// The loading and saving dispatch over the table of formats
// (format_table.h): names pick a format by their ending, content by its
// first bytes, and what nothing recognises goes to the MAT reader.
#include <cstdio>
#include <cerrno>
#include <cstring>

#include "fieldio/fieldio.h"
#include "fieldio/format_table.h"
#include "fieldio/report.h"
#include "fieldio/formats.h"

namespace zeb {

namespace {

// Takes the last four characters whether or not they start with a dot: "hill.gif" gives ".gif",
// "hill.jpeg" gives "jpeg". Null for shorter names.
const char* extension_of(const char* name) {
    const std::size_t length = std::strlen(name);
    return length < 4 ? nullptr : name + length - 4;
}

void warn_unknown_extension(const char* name) {
    zeb::say(zeb::line_kind::error, "Warning: %s has a missing or unknown file extension\n", name);
}

// The format whose content the leading bytes are, by rank; null for none.
const field_format* recognised_format(const unsigned char* head, std::size_t size) {
    const field_format* found = nullptr;
    for (const field_format& format : field_formats())
        if (format.identify != nullptr && (found == nullptr || format.recognition_rank < found->recognition_rank) &&
            format.identify(head, size))
            found = &format;
    return found;
}

}  // namespace

std::optional<std::uint64_t> stream_claimed_bytes(const unsigned char* head, std::size_t size) {
    const field_format* format = recognised_format(head, size);
    // What nothing recognises goes to the MAT reader.
    if (format == nullptr) format = format_of_type(TYPE_MAT);
    if (format->claimed_bytes == nullptr) return std::nullopt;
    return format->claimed_bytes(head, size);
}

std::optional<int> type_from_extension(const char* name) {
    const field_format* format = format_of_name(name);
    if (format == nullptr) return std::nullopt;
    return format->type;
}

static int load_heightfield_unguarded(heightfield& field, std::uint32_t& xsize, std::uint32_t& ysize, const char* name,
                                      int type) {
    const field_format* format = format_of_type(type);
    const named_reader reader = format != nullptr && format->read != nullptr ? format->read : read_by_content;
    return reader(field, xsize, ysize, name);
}

static int load_by_extension_unguarded(heightfield& field, std::uint32_t& xsize, std::uint32_t& ysize,
                                       const char* name) {
    std::optional<int> type = type_from_extension(name);
    // Standard input and the other descriptors have no name to go by.
    if (!type && zeb::named_descriptor(name, false)) return read_by_content(field, xsize, ysize, name);
    if (!type) {
        warn_unknown_extension(name);
        type = TYPE_PGM;
    }
    return load_heightfield(field, xsize, ysize, name, *type);
}

int read_by_content_from(FILE* file, heightfield& field, std::uint32_t& xsize, std::uint32_t& ysize, const char* name,
                         const char* variable) {
    read_options options;
    options.variable = variable;
    return read_by_content_from(file, field, xsize, ysize, name, options);
}

int read_by_content_from(FILE* file, heightfield& field, std::uint32_t& xsize, std::uint32_t& ysize, const char* name,
                         const read_options& options) {
    unsigned char head[identify_bytes];
    const std::size_t first = std::fread(head, 1, 2, file);
    if (first != 2)
        fail_short_read(file, "Could not read file", first == 0 ? "the file is empty" : "the file ends after one byte");
    const std::size_t got = 2 + std::fread(head + 2, 1, sizeof head - 2, file);
    // Every reader starts from the beginning of the stream.
    if (std::fseek(file, 0, SEEK_SET) != 0) fail_with_errno("Could not read file");
    if (const field_format* format = recognised_format(head, got))
        return format->read_from(file, field, xsize, ysize, name, options);
    if (!mat_header_supported(head, got))
        for (const field_format& format : field_formats())
            if (format.identify_length != nullptr && format.identify_length(bytes_left(file)))
                return format.read_from(file, field, xsize, ysize, name, options);
    // A later format's name on bytes that are no format at all; the
    // historic names fall back to the MAT reader.
    if (const field_format* named = format_of_name(name); named != nullptr) {
        // A format known by its name alone reads the bytes and says what is
        // wrong with them.
        if (named->identify == nullptr && named->read == nullptr && named->read_from != nullptr &&
            named->open_message != nullptr)
            return named->read_from(file, field, xsize, ysize, name, options);
        if (named->not_this_format != nullptr) fail(named->not_this_format, name);
    }
    return read_mat_from(file, field, xsize, ysize, name);
}

static int read_by_content_variable(heightfield& field, std::uint32_t& xsize, std::uint32_t& ysize, const char* name,
                                    const read_options& options) {
    input_stream file = open_input(name, stream_claimed_bytes);
    if (!file) {
        if (const field_format* named = format_of_name(name); named != nullptr && named->open_message != nullptr)
            fail(named->open_message, name, std::strerror(errno));
        fail_with_errno("Could not open input file ");
    }
    const int status = read_by_content_from(file.get(), field, xsize, ysize, name, options);
    // The PGM path has always returned the status of closing its file.
    return std::fclose(file.file.release()) == 0 ? status : -1;
}

static int read_by_content_unguarded(heightfield& field, std::uint32_t& xsize, std::uint32_t& ysize, const char* name) {
    return read_by_content_variable(field, xsize, ysize, name, read_options{});
}

static int save_heightfield_unguarded(const heightfield& field, std::uint32_t xsize, std::uint32_t ysize,
                                      const char* name, int type) {
    const field_format* format = format_of_type(type);
    if (format == nullptr || format->write == nullptr) return 1;
    zeb::say_text(zeb::line_kind::report, format->writing_message);
    return format->write(field, xsize, ysize, name);
}

static int save_by_extension_unguarded(const heightfield& field, std::uint32_t xsize, std::uint32_t ysize,
                                       const char* name) {
    const std::optional<int> type = type_from_extension(name);
    if (!type) {
        const char* extension = extension_of(name);
        fail("Error: %s has a missing or unknown file extension %s\n", name, extension ? extension : name);
    }
    if (const field_format* format = format_of_type(*type); format->write == nullptr)
        fail("Error: %s: %s files are read, not written\n", name, format->title);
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

int load_variable(heightfield& field, std::uint32_t& xsize, std::uint32_t& ysize, const char* name,
                  const char* variable) {
    // Only the content readers know of variables: .pot and .tga names keep
    // their readers.
    read_options options;
    options.variable = variable;
    return load_field(field, xsize, ysize, name, options);
}

int load_field(heightfield& field, std::uint32_t& xsize, std::uint32_t& ysize, const char* name,
               const read_options& options) {
    return guarded([&] {
        const field_format* format = format_of_name(name);
        if (format != nullptr && format->read != nullptr) return format->read(field, xsize, ysize, name);
        // Without a variable asked for, as load_by_extension does: an
        // unknown name draws the warning, and the content decides.
        if (options.variable == nullptr && format == nullptr && !zeb::named_descriptor(name, false))
            warn_unknown_extension(name);
        return read_by_content_variable(field, xsize, ysize, name, options);
    });
}

int save_heightfield(const heightfield& field, std::uint32_t xsize, std::uint32_t ysize, const char* name, int type) {
    return guarded([&] { return save_heightfield_unguarded(field, xsize, ysize, name, type); });
}

int save_by_extension(const heightfield& field, std::uint32_t xsize, std::uint32_t ysize, const char* name) {
    return guarded([&] { return save_by_extension_unguarded(field, xsize, ysize, name); });
}

}  // namespace zeb
