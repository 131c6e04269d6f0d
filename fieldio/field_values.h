// What the samples mean: the value mappings applied to a field after it is
// read and before the mesh samples it, in this order:
// - a range LO..HI mapped linearly onto 0..1 (LO > HI inverts), or the
//   field's own finite minimum..maximum (a constant field maps to 0);
// - then, when asked, s becomes 1 - s.
// Values outside the range are kept as mapped, not clamped; NaN stays NaN.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

namespace zeb {

struct value_range {
    double low, high;
};

struct value_mapping {
    std::optional<value_range> range;  // stored values low..high onto 0..1
    bool normalise = false;            // the field's own finite extremes onto 0..1
    bool invert = false;               // then s -> 1 - s
};

// "LO:HI", two different finite numbers, as --range takes them; nothing
// for any other text.
std::optional<value_range> range_from_text(const char* text);

// The field's finite extremes, or nothing when it holds no finite sample.
std::optional<value_range> finite_extremes(const std::vector<float>& field);

// Missing samples (NaN, as a DEM's holes and a float TIFF without a no-data
// tag hold them) take `fill`, or where none is given the lowest finite
// sample. Returns how many took it and the value they took; the count is 0
// (and nothing changed) when every sample is a number, and the value is
// missing when there is no finite sample to take.
struct filled_samples {
    std::uint64_t count = 0;
    std::optional<double> value;
};
filled_samples fill_missing(std::vector<float>& field, std::optional<double> fill);

// Applies the mapping in place; returns the range that was mapped onto
// 0..1 (the one given, or the one found), if any.
std::optional<value_range> map_values(std::vector<float>& field, const value_mapping& mapping);

}  // namespace zeb
