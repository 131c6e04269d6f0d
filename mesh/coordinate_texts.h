// Texts of coordinates that repeat, kept so that each is formatted once:
// formatting numbers is most of what the text kinds cost. `Format` is a
// callable char* (char* out, double value) that writes at most 15
// characters (whole-word stores may touch 16). put() copies all 16 bytes
// of a text, as two words rather than a call for a copy of its length:
// where it writes must have room for them.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>
#include <vector>

// The coordinate every vertex of a ring shares (z, or with y up the
// second), made once a ring for a piece. A piece holds no more rings than
// vertices, so the table has the smaller count of entries; an entry whose
// value differs (another ring on the same entry, an end vertex) is made
// again.
template <typename Format>
struct ring_texts {
    struct text {
        double value = 0.0;
        std::uint8_t length = 0;  // 0: not made yet
        char characters[16] = {};
    };
    std::vector<text> rings;

    explicit ring_texts(std::uint64_t entries) : rings(static_cast<std::size_t>(entries)) {}

    char* put(char* p, std::uint64_t ring, double value) {
        text& t = rings[ring % rings.size()];
        if (t.length == 0 || t.value != value) {
            t.value = value;
            t.length = static_cast<std::uint8_t>(Format{}(t.characters, value) - t.characters);
        }
        std::memcpy(p, t.characters, sizeof t.characters);
        return p + t.length;
    }
};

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
