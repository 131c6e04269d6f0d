// Texts of coordinates that repeat, kept so that each is formatted once:
// formatting numbers is most of what the text kinds cost. `Format` is a
// callable char* (char* out, double value) that writes at most 15
// characters (whole-word stores may touch 16). put() copies all 16 bytes
// of a text, as two words rather than a call for a copy of its length:
// where it writes must have room for them.
#pragma once

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <vector>

#include "mesh/geometry.h"

namespace zeb {

// The coordinate every vertex of a ring shares (z, or with y up the
// second), made once for the whole file before its pieces are formatted and
// then only read, by every thread: the rings' texts are the same in every
// column, and a piece of a few columns would otherwise make each of them
// again (a third of an OBJ's float conversions). A value other than its
// ring's (an end vertex) is formatted where it goes. At most `most_rings`
// are kept (half a megabyte): a piece of a taller column holds each ring
// once anyway, and the rest are made where they go too.
template <typename Format>
struct shared_ring_texts {
    static constexpr std::uint64_t most_rings = 16384;
    struct text {
        std::uint64_t bits = 0;  // of the value: 0 and -0 differ
        std::uint8_t length = 0;
        char characters[16] = {};
    };
    std::vector<text> rings;

    void set(std::uint64_t ring, double value) {
        if (ring >= most_rings) return;
        if (ring >= rings.size()) rings.resize(static_cast<std::size_t>(ring) + 1);
        text& t = rings[ring];
        t.bits = std::bit_cast<std::uint64_t>(value);
        t.length = static_cast<std::uint8_t>(Format{}(t.characters, value) - t.characters);
    }

    char* put(char* p, std::uint64_t ring, double value) const {
        if (ring < rings.size()) {
            const text& t = rings[ring];
            if (t.length != 0 && t.bits == std::bit_cast<std::uint64_t>(value)) {
                std::memcpy(p, t.characters, sizeof t.characters);
                return p + t.length;
            }
        }
        return Format{}(p, value);
    }
};

// The shared coordinate of every ring, as column 0's vertices give it.
template <typename Format>
shared_ring_texts<Format> ring_coordinate_texts(const cylinder_mesh& mesh) {
    shared_ring_texts<Format> texts;
    const auto rings = static_cast<std::uint64_t>(mesh.n_high) + 1;
    for_each_grid_column(mesh, 0, std::min(rings, texts.most_rings), true,
                         [&](std::int32_t m, std::int32_t k0, std::int32_t k1, const ring_table& table) {
                             const column_geometry g = column_at(mesh, m);
                             for (std::int32_t k = k0; k < k1; ++k) {
                                 const vertex v = vertex_on_ring(mesh, g, k, table[k]);
                                 texts.set(static_cast<std::uint64_t>(k), mesh.up_y ? v.y : v.z);
                             }
                         });
    return texts;
}

// The texts of the values met lately, found by their bits (so that 0 and
// -0 stay apart) in a table of one entry a hash: a column's vertices take
// as many radii as the field has sample values, a few hundred for the
// 8-bit samples of a photograph or a logo, so their radial coordinates
// repeat up the column. A value whose entry holds another is made again.
template <typename Format>
struct recent_texts {
    static constexpr int hash_bits = 11;
    struct text {
        std::uint64_t bits = 0;
        std::uint8_t length = 0;  // 0: not made yet
        char characters[16] = {};
    };
    std::vector<text> entries = std::vector<text>(std::size_t{1} << hash_bits);

    char* put(char* p, double value) {
        const auto bits = std::bit_cast<std::uint64_t>(value);
        text& t = entries[static_cast<std::size_t>((bits * 0x9e3779b97f4a7c15u) >> (64 - hash_bits))];
        if (t.length == 0 || t.bits != bits) {
            t.bits = bits;
            t.length = static_cast<std::uint8_t>(Format{}(t.characters, value) - t.characters);
        }
        std::memcpy(p, t.characters, sizeof t.characters);
        return p + t.length;
    }
};

}  // namespace zeb
