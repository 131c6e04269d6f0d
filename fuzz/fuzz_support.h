// Shared part of the fuzz targets: each input goes to fuzz_inputs.h, and a
// broken invariant is a crash for libFuzzer to keep. Run the targets with
// -close_fd_mask=3 to keep the readers' messages off the console;
// libFuzzer's own reports still reach it.
#pragma once

#include <unistd.h>

#include "fuzz_inputs.h"

inline void expect_invariant(bool held) {
    if (!held) __builtin_trap();
}
