// The converter parameters: the process-wide values of one run. The driver
// writes them before the mesh is written; the mesh code only reads them.
#pragma once

#include <cstdint>
#include <vector>

namespace zeb {

inline double rad1 = 1.0;    // radius of a sample of 0
inline double rad2 = 2.0;    // radius of a sample of 1
inline double height = 1.0;  // the mesh runs from z = 0 to z = height
inline std::int32_t n_circum = 10;  // mesh divisions around the circumference
inline std::int32_t n_high = 10;    // mesh divisions up the cylinder
inline int raw_output = 0;          // 1: raw triangle file, 0: POV-Ray include file

inline std::vector<float> heightfield;  // row-major, xsize * ysize samples
inline std::uint32_t xsize = 0;
inline std::uint32_t ysize = 0;

// Derived by the driver once the heightfield is loaded.
inline double rad_range = 1.0;  // rad2 - rad1
inline double x_step = 0.0;     // xsize / n_circum: heightfield columns per division
inline double y_step = 0.0;     // ysize / n_high: heightfield rows per division

}  // namespace zeb
