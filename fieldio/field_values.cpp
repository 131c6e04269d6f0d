/*
 * Parses a "low:high" range and fills or rescales samples in place, with NaN standing for a
 * missing sample. finite_extremes serves both other passes, giving fill_missing its default value
 * and map_values its normalising range. Infinities never count as extremes and are not filled.
 */
#include "fieldio/field_values.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

namespace zeb {

// The search starts at the second character, so a leading colon is never the separator; empty text
// starts at its terminator. "10:0" is accepted and maps 10 to 0 and 0 to 1.
std::optional<value_range> range_from_text(const char* text) {
    const char* colon = std::strchr(text + (*text == '\0' ? 0 : 1), ':');
    if (colon == nullptr) return std::nullopt;
    const std::string low_text(text, colon);
    char* end = nullptr;
    const double low = std::strtod(low_text.c_str(), &end);
    // Settled before the next strtod overwrites `end`.
    const bool low_ok = end != low_text.c_str() && *end == '\0' && std::isfinite(low);
    const double high = std::strtod(colon + 1, &end);
    if (low_ok && end != colon + 1 && *end == '\0' && std::isfinite(high) && low != high) return value_range{low, high};
    return std::nullopt;
}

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

filled_samples fill_missing(std::vector<float>& field, std::optional<double> fill) {
    filled_samples filled;
    for (const float s : field) filled.count += std::isnan(s) ? 1 : 0;
    if (filled.count == 0) return filled;
    filled.value = fill;
    if (!filled.value)
        if (const std::optional<value_range> extremes = finite_extremes(field)) filled.value = extremes->low;
    // No fill was given and no sample is finite: the count is returned without a value, and the
    // field stays unchanged.
    if (!filled.value) return filled;
    const auto value = static_cast<float>(*filled.value);
    for (float& s : field)
        if (std::isnan(s)) s = value;
    return filled;
}

std::optional<value_range> map_values(std::vector<float>& field, const value_mapping& mapping) {
    std::optional<value_range> range = mapping.range;
    if (mapping.normalise) range = finite_extremes(field);
    if (range) {
        const double span = range->high - range->low;
        // A constant field has no span: every finite value maps to 0.
        for (float& s : field)
            s = span != 0.0 ? static_cast<float>((s - range->low) / span) : static_cast<float>((s - range->low) * 0.0);
    }
    if (mapping.invert)
        for (float& s : field) s = static_cast<float>(1.0 - s);
    return range;
}

}  // namespace zeb
