// Internal entry points shared between the dispatch and the format sources.
#pragma once

#include <cstdio>

#include "fieldio/fieldio.h"

// Reads a PGM file whose two signature bytes have already been consumed
// from `file`; `binary` is true for "P5", false for "P2". The caller closes
// the file.
void read_pgm(FILE* file, bool binary, heightfield& field, std::uint32_t& xsize, std::uint32_t& ysize, const char* name);

// The eight bytes every PNG file begins with.
inline constexpr char png_signature[8] = {'\x89', 'P', 'N', 'G', '\r', '\n', '\x1a', '\n'};
