// A large output buffer written with fwrite, every write checked: the mesh
// writers append text or bytes and flush when little room is left.
#pragma once

#include <cstdio>
#include <cstring>
#include <string_view>
#include <vector>

#include "fieldio/report.h"

struct output_buffer {
    FILE* file;
    std::vector<char> bytes = std::vector<char>(1 << 20);
    std::size_t used = 0;

    void flush() {
        if (used != 0 && std::fwrite(bytes.data(), 1, used, file) != used)
            fail_with_errno("Could not write output file ");
        used = 0;
    }
    void append(const void* data, std::size_t length) {
        std::memcpy(bytes.data() + used, data, length);
        used += length;
    }
    void append(std::string_view text) { append(text.data(), text.size()); }
    // Room for `length` more bytes (at most 1024) before the next appends.
    void make_room(std::size_t length = 1024) {
        if (bytes.size() - used < length) flush();
    }
};
