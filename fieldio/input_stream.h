// Input files as the readers take them.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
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

// Opens a file for reading; its file is null (errno set) when that fails.
input_stream open_input(const char* name);

// Bytes between the current position and the end of a regular file or a
// stream in memory, or UINT64_MAX when that cannot be known. Readers use it
// to keep a lying header from making them reserve memory the file cannot fill.
std::uint64_t bytes_left(FILE* file);

}  // namespace zeb
