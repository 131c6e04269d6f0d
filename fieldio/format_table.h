// The heightfield formats, one record each: the one place that knows a
// format's names, how its content is recognised, its reader and its writer.
// The loading and saving dispatch (dispatch.cpp), fieldconv's lists and
// the fuzz targets all read this table; a new format is one source file and
// one record in format_table.cpp.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <span>
#include <string>

#include "fieldio/fieldio.h"

namespace zeb {

using named_reader = int (*)(heightfield&, std::uint32_t&, std::uint32_t&, const char*);
using named_writer = int (*)(const heightfield&, std::uint32_t, std::uint32_t, const char*);
// A reader on a stream at the file's start, with the options of the read
// (each reader takes those that mean something to it).
using stream_reader = int (*)(FILE*, heightfield&, std::uint32_t&, std::uint32_t&, const char* name,
                              const read_options& options);

// The most leading bytes an identify function looks at.
inline constexpr std::size_t identify_bytes = 128;

struct field_format {
    const char* name = nullptr;       // the --format word, and the format's name in lists
    const char* title = nullptr;      // what the help texts call it: "PGM", "MAT v5"
    int type = 0;                     // the file_type code a name of this format gives
    const char* extension = nullptr;  // four characters compared exactly (the historic eight); null for none
    const char* suffixes[2] = {};     // further name endings, compared in any letter case
    // Whether leading bytes (up to identify_bytes of them; at least two) are
    // this format's; null for a format not recognised by content. Formats
    // are tried in the order of recognition_rank, lowest first.
    bool (*identify)(const unsigned char* head, std::size_t size) = nullptr;
    int recognition_rank = 0;
    // A format with no signature, known by its length alone (an SRTM tile):
    // tried when no signature matched and the MAT reader would refuse the
    // bytes.
    bool (*identify_length)(std::uint64_t bytes) = nullptr;
    stream_reader read_from = nullptr;  // null: not read
    // What a name of this format is read with: null for read_by_content,
    // which recognises the content (POT and Targa have readers of their own).
    named_reader read = nullptr;
    named_writer write = nullptr;           // null: read only
    const char* writing_message = nullptr;  // printed before the writer runs
    // What a writer of this format reports when its file cannot be opened;
    // errno holds the reason. It does not return.
    void (*refuse_output)(const char* name) = nullptr;  // ends the run
    // For the later formats, which the historic dispatch did not know: the
    // reader's message when a file of this name cannot be opened (with the
    // name and the system's reason) and when its content is no format at
    // all (with the name). Null for the historic formats, whose names fall
    // back to the MAT reader and its messages.
    const char* open_message = nullptr;
    const char* not_this_format = nullptr;
    // The most bytes a file with these leading bytes needs, from its
    // header, where that is known; null for none.
    std::optional<std::uint64_t> (*claimed_bytes)(const unsigned char* head, std::size_t size) = nullptr;
};

std::span<const field_format> field_formats();

// The record of a file_type code, or null.
const field_format* format_of_type(int type);

// The record of the format a name's ending gives, as type_from_extension
// decides, or null.
const field_format* format_of_name(const char* name);

// The --format words of the formats that are written, in table order,
// joined by `separator`.
std::string written_format_names(const char* separator);

}  // namespace zeb
