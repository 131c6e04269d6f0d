// Input files as the readers take them.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "fieldio/file_ptr.h"

namespace zeb {

// A file opened for reading, positioned at its start and seekable: a pipe
// or terminal (standard input, a FIFO) is read whole into memory first, so
// that the readers, which look at a signature or size before they read,
// take it like a regular file. "-" and the other descriptor names read the
// descriptor itself (see fieldio/file_names.h).
struct input_stream {
    std::unique_ptr<char[]> buffer;  // stdio's buffer for a regular file: declared first, so it outlives the stream
    file_ptr file;
    std::vector<char> bytes;  // the contents of a stream that could not seek

    FILE* get() const { return file.get(); }
    explicit operator bool() const { return file != nullptr; }
};

// The most bytes of a stream (a pipe, a terminal, a device) read into
// memory; more is refused. Regular files are read where they lie, whatever
// their size.
inline constexpr std::uint64_t stream_limit = std::uint64_t{2} << 30;

// Opens a file for reading; its file is null (errno set) when that fails.
// A stream longer than stream_limit ends the operation with a message.
// `claim`, given, tells from a stream's first bytes how many it can need
// at most (its header's claim); the stream is then read no further.
using claim_reader = std::optional<std::uint64_t> (*)(const unsigned char* head, std::size_t size);
input_stream open_input(const char* name, claim_reader claim = nullptr);

// Bytes between the current position and the end of a regular file or a
// stream in memory, or UINT64_MAX when that cannot be known. Readers use it
// to keep a lying header from making them reserve memory the file cannot fill.
std::uint64_t bytes_left(FILE* file);

// The bytes from the current position to the end, for the text formats
// that are parsed from memory; false (errno set) when a read fails.
bool read_rest(FILE* file, std::string& bytes);

}  // namespace zeb
