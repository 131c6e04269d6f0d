// Little-endian fields of the binary mesh formats (STL, PLY, glTF), the
// same bytes on every host. A record is assembled in a local array and
// appended whole: appending field by field would reload the buffer's
// position after every byte written through it.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

#include "mesh/geometry.h"
#include "mesh/output_buffer.h"

namespace zeb {

// On a little-endian host a field is its own bytes, copied whole: the
// compiler does not always merge the byte stores into one, and a PLY's
// faces spent most of their time in them.
inline unsigned char* store_u16(unsigned char* at, std::uint16_t v) {
    if constexpr (std::endian::native == std::endian::little) {
        std::memcpy(at, &v, 2);
    } else {
        at[0] = static_cast<unsigned char>(v);
        at[1] = static_cast<unsigned char>(v >> 8);
    }
    return at + 2;
}

inline unsigned char* store_u32(unsigned char* at, std::uint32_t v) {
    if constexpr (std::endian::native == std::endian::little) {
        std::memcpy(at, &v, 4);
    } else {
        at[0] = static_cast<unsigned char>(v);
        at[1] = static_cast<unsigned char>(v >> 8);
        at[2] = static_cast<unsigned char>(v >> 16);
        at[3] = static_cast<unsigned char>(v >> 24);
    }
    return at + 4;
}

inline unsigned char* store_f32(unsigned char* at, double v) {
    return store_u32(at, std::bit_cast<std::uint32_t>(static_cast<float>(v)));
}

inline unsigned char* store_f32_vertex(unsigned char* at, const vertex& v) {
    at = store_f32(at, v.x);
    at = store_f32(at, v.y);
    return store_f32(at, v.z);
}

inline void put_u32(output_buffer& out, std::uint32_t v) {
    unsigned char b[4];
    store_u32(b, v);
    out.append(b, sizeof b);
}

inline void put_f32_vertex(output_buffer& out, const vertex& v) {
    unsigned char b[12];
    store_f32_vertex(b, v);
    out.append(b, sizeof b);
}

}  // namespace zeb
