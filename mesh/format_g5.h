// Fast "%1.5g": the C library's general conversion with five significant
// digits, byte for byte, for the numbers of the mesh files.
#pragma once

#include <cstdint>

namespace zeb {

// Writes the text of value as snprintf(out, n, "%1.5g", value) would (in the
// C locale) and returns the end of the text; no terminator is written. out
// must have room for 16 characters.
//
// The common case is done with one exact scaling by a power of ten and
// integer digits. Where that could round differently from printf (the fifth
// digit within 1e-9 of a tie), and for the neighbours of zero, huge or tiny
// magnitudes, infinities and NaN, it calls snprintf itself.
char* format_g5(double value, char* out);

// The texts of eight numbers, each in 16 bytes as two little-endian words,
// of which `length` are the text's and the rest scratch.
struct g5_eight {
    std::uint64_t low[8], high[8], length[8];
};

// format_g5 of values[0, 8) at once, byte for byte: in vector lanes for the
// magnitudes from 1e-4 to 1 (those of unit normals' components), through
// format_g5 itself for the others and for those within 1e-9 of a tie in
// the fifth digit. On a CPU with AVX-512 eight numbers take far less time
// than eight calls of format_g5 (zeb_bench prints the figure).
void format_g5_eight(const double* values, g5_eight& out);

// format_g5 as the callable the coordinate text caches take
// (mesh/coordinate_texts.h).
struct g5_text {
    char* operator()(char* p, double value) const { return format_g5(value, p); }
};

}  // namespace zeb
