// Writes a mesh file as a sequence of sections, formatting their pieces on
// `threads` threads beside the calling thread, each of them writing the
// pieces it formats in their turn, in order, so that the file is byte for
// byte the same for every thread count. With one thread a small file
// (fewer than sixteen pieces) is formatted and written by the calling
// thread alone.
//
// A section is `items` items (cells, vertices, faces), formatted at most
// `per_piece` at a time (it starts with a few shorter pieces, so that
// writing starts soon) by format(first, last, out), which appends the text
// of items [first, last) to out. At most one piece per thread is in
// memory at once, each in the thread's buffer, which is reused. A failed
// write ends the run once, with "Could not write output file : <reason>",
// after every thread has stopped.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "fieldio/processors.h"
#include "mesh/output_buffer.h"

namespace zeb {

// How a file is written: on how many threads, and whether a progress line
// is shown on standard error (the driver asks for it only when standard
// error is a terminal and the mesh is large).
struct output_options {
    unsigned threads = 1;
    bool progress = false;
};

struct output_section {
    std::uint64_t items;
    std::uint64_t per_piece;
    std::function<void(std::uint64_t first, std::uint64_t last, output_buffer& out)> format;
    // The most bytes an item can take, where the writer knows it: buffers
    // are then reserved whole before the threads start instead of growing
    // by copies. Reserved bytes that are never written are never touched
    // and cost no memory.
    std::size_t item_bytes = 0;
};

// A section of one item: fixed text such as a header.
output_section text_section(std::string text);

// Opens the named output, writes the sections and closes it, reporting
// failures with the library's output messages.
void write_mesh_file(const char* name, const char* mode, const std::vector<output_section>& sections,
                     const output_options& options);

}  // namespace zeb
