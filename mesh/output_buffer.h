// The bytes of one piece of a mesh file, as a writer formats them before
// they are written. The storage only grows, so a chunk that is cleared and
// filled again allocates nothing; bytes past `used` are scratch.
#pragma once

#include <algorithm>
#include <cstring>
#include <string_view>
#include <vector>

// Aligned to a cache line of its own: threads fill neighbouring buffers at
// once, and `used` changes with every append.
struct alignas(64) output_buffer {
    std::vector<char> bytes;
    std::size_t used = 0;

    void clear() { used = 0; }
    // Room for `length` more bytes before the next appends.
    void make_room(std::size_t length = 1024) {
        if (bytes.size() - used < length) bytes.resize(std::max(2 * bytes.size(), used + length));
    }
    // Appends after make_room has made the room.
    void append(const void* data, std::size_t length) {
        std::memcpy(bytes.data() + used, data, length);
        used += length;
    }
    void append(std::string_view text) { append(text.data(), text.size()); }
    // Appends, making the room itself.
    void put(std::string_view text) {
        make_room(text.size());
        append(text);
    }
};
