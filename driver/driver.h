// The zeb command: heightfield in, bumpy-cylinder mesh out.
#pragma once

// Runs zeb with the given command line and returns its exit status.
int zeb_main(int argc, char** argv);

#include <cstdint>

#include "fieldio/fieldio.h"

// Diagnostic: prints a heightfield on standard output.
void dump_heightfield(const zeb::heightfield& field, std::uint32_t xsize, std::uint32_t ysize);
