// Little-endian fields of the binary mesh formats (STL, PLY), written byte
// by byte so that the files are the same on every host.
#pragma once

#include <bit>
#include <cstdint>

#include "mesh/geometry.h"
#include "mesh/output_buffer.h"

inline void put_u16(output_buffer& out, std::uint16_t v) {
    const unsigned char b[2] = {static_cast<unsigned char>(v), static_cast<unsigned char>(v >> 8)};
    out.append(b, 2);
}

inline void put_u32(output_buffer& out, std::uint32_t v) {
    const unsigned char b[4] = {static_cast<unsigned char>(v), static_cast<unsigned char>(v >> 8),
                                static_cast<unsigned char>(v >> 16), static_cast<unsigned char>(v >> 24)};
    out.append(b, 4);
}

inline void put_f32(output_buffer& out, double v) { put_u32(out, std::bit_cast<std::uint32_t>(static_cast<float>(v))); }

inline void put_f32_vertex(output_buffer& out, const vertex& v) {
    put_f32(out, v.x);
    put_f32(out, v.y);
    put_f32(out, v.z);
}
