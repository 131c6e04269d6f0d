// Fast "%1.5g": the C library's general conversion with five significant
// digits, byte for byte, for the numbers of the mesh files.
#pragma once

// Writes the text of value as snprintf(out, n, "%1.5g", value) would (in the
// C locale) and returns the end of the text; no terminator is written. out
// must have room for 16 characters.
//
// The common case is done with one exact scaling by a power of ten and
// integer digits. Where that could round differently from printf (the fifth
// digit within 1e-9 of a tie), and for the neighbours of zero, huge or tiny
// magnitudes, infinities and NaN, it calls snprintf itself.
char* format_g5(double value, char* out);

// format_g5 as the callable the coordinate text caches take
// (mesh/coordinate_texts.h).
struct g5_text {
    char* operator()(char* p, double value) const { return format_g5(value, p); }
};
