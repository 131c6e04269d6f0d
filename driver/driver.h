// The zeb command: heightfield in, bumpy-cylinder mesh out.
#pragma once

#include <cstdint>

#include "fieldio/fieldio.h"

namespace zeb {

// Runs zeb with the given command line and returns its exit status.
int zeb_main(int argc, char** argv);

// Diagnostic: prints a heightfield on standard output.
void dump_heightfield(const zeb::heightfield& field, std::uint32_t xsize, std::uint32_t ysize);

}  // namespace zeb
