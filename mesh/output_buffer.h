// The bytes of one piece of a mesh file, as a writer formats them before
// they are written. The storage only grows, so a chunk that is cleared and
// filled again allocates nothing; bytes past `used` are scratch and are
// never initialised (zeroing megabytes that are overwritten at once would
// cost as much as a fifth of formatting them).
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <memory>
#include <string_view>

namespace zeb {

// Aligned to a cache line of its own: threads fill neighbouring buffers at
// once, and `used` changes with every append.
struct alignas(64) output_buffer {
    std::unique_ptr<char[]> storage;
    std::size_t capacity = 0;
    std::size_t used = 0;

    char* data() { return storage.get(); }
    const char* data() const { return storage.get(); }
    void clear() { used = 0; }
    // The room most appends ask for: a line of text or a record and the
    // overhang of their fixed-size copies.
    static constexpr std::size_t line_room = 1024;

    // Room for `length` more bytes before the next appends.
    void make_room(std::size_t length = line_room) {
        if (capacity - used < length) reserve(std::max(2 * capacity, used + length));
    }
    // Storage for `total` bytes in all, keeping what is there.
    void reserve(std::size_t total) {
        if (total <= capacity) return;
        std::unique_ptr<char[]> grown(new char[total]);  // default-initialised: not zeroed
        if (used > 0) std::memcpy(grown.get(), storage.get(), used);
        storage = std::move(grown);
        capacity = total;
    }
    // Storage for `bytes` of appends made line by line, so that filling it
    // never has to grow it.
    void reserve_lines(std::size_t bytes) { reserve(bytes + line_room); }
    // Appends after make_room has made the room.
    void append(const void* data, std::size_t length) {
        std::memcpy(storage.get() + used, data, length);
        used += length;
    }
    void append(std::string_view text) { append(text.data(), text.size()); }
    // Appends, making the room itself.
    void put(std::string_view text) {
        make_room(text.size());
        append(text);
    }
};

}  // namespace zeb
