// The colour Targa reader on an open stream positioned at the file's start
// (failures end with fatal_error), for the fuzz target's streams in memory.
#pragma once

#include <cstdio>

#include "colour/tga_rgb.h"

namespace zeb {

int read_tga_rgb_from(FILE* file, rgb_image& image, const char* name);

}  // namespace zeb
