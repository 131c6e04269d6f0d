// The loaded heightfield of a run, kept process-wide so that
// dump_heightfield can print it.
#pragma once

#include <cstdint>
#include <vector>

namespace zeb {

inline std::vector<float> heightfield;  // row-major, xsize * ysize samples
inline std::uint32_t xsize = 0;
inline std::uint32_t ysize = 0;

}  // namespace zeb
