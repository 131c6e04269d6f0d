/*
 * Rescales a field's samples in place, by a given range or by the field's own finite extremes,
 * then optionally inverts them.
 */
#include "mesh/field_values.h"

#include <cmath>

namespace zeb {

std::optional<value_range> finite_extremes(const std::vector<float>& field) {
    std::optional<value_range> found;
    for (const float s : field) {
        if (!std::isfinite(s)) continue;
        if (!found) found = value_range{s, s};
        if (s < found->low) found->low = s;
        if (s > found->high) found->high = s;
    }
    return found;
}

std::optional<value_range> map_values(std::vector<float>& field, const value_mapping& mapping) {
    std::optional<value_range> range = mapping.range;
    // Replaces a given range even when no sample is finite; the range is then empty and scaling is
    // skipped.
    if (mapping.normalise) range = finite_extremes(field);
    if (range) {
        // With range 2 to 6, sample 3 becomes 0.25. Multiplying by 0.0 keeps NaN and makes
        // infinities NaN.
        const double span = range->high - range->low;
        // A constant field has no span: every finite value maps to 0.
        for (float& s : field)
            s = span != 0.0 ? static_cast<float>((s - range->low) / span) : static_cast<float>((s - range->low) * 0.0);
    }
    // Follows the scaling, so 0.25 becomes 0.75.
    if (mapping.invert)
        for (float& s : field) s = static_cast<float>(1.0 - s);
    return range;
}

}  // namespace zeb
