// Sample storage and the conversions the writers share.
#pragma once

#include <cstdint>
#include <thread>
#include <vector>

namespace zeb {

// Float-to-integer conversions of the writers: truncation toward zero, as a
// cast would do, but defined for every input. Values beyond the target's
// range saturate at its limits and NaN gives 0, where a bare cast would be
// undefined behaviour.
std::int32_t truncate_to_i32(double value);
std::int64_t truncate_to_i64(double value);

// A writer's integer level of a sample: scale * sample truncated toward
// zero and clamped to 0..top (NaN gives 0), so that no file holds a level
// its format cannot (a P2 PGM value above its maxval, a byte taken modulo
// 256); the samples clamped are counted, for warn_clamped.
struct clamped_levels {
    double scale;
    std::int64_t top;
    std::uint64_t clamped = 0;

    std::int64_t operator()(double sample) {
        const std::int64_t level = truncate_to_i64(scale * sample);
        if (level >= 0 && level <= top) return level;
        ++clamped;
        return level < 0 ? 0 : top;
    }
};

// Warns, on standard error, of the samples a writer clamped, if any.
void warn_clamped(const char* name, const clamped_levels& levels);

// The luma of a colour, each channel 0..1: how the colour pictures (PNG,
// BMP, WebP) give a height.
inline double luma(double red, double green, double blue) { return 0.2126 * red + 0.7152 * green + 0.0722 * blue; }

// Reports a heightfield allocation that cannot be made, with the true byte
// count: "Could not allocate memory for heightfield (%lu bytes)\n", status 1.
[[noreturn]] void fail_heightfield_allocation(std::uint64_t samples);

// The one way every reader takes memory for samples: `samples` of them,
// those already read kept and the rest zeros (allocate_samples), or room
// for them (reserve_samples). Counts above
// max_heightfield_samples or what a vector can hold are refused without
// trying, and an allocation that fails is caught: false then, and the
// reader reports it in its format's words with status 1. The fuzz targets
// lower the ceiling, since under AddressSanitizer an impossible allocation
// aborts instead of failing.
bool allocate_samples(std::vector<float>& field, std::uint64_t samples);
bool reserve_samples(std::vector<float>& field, std::uint64_t samples);
// reserve_samples for a reader that fills the field from the front as it
// decodes: fresh storage of a megabyte or more is mapped by `mapper`, a
// thread of its own, while the reader goes on, and the reader then finds
// most pages there instead of faulting each in (the kernel maps a page
// that both touch once). Its pages are only mapped, never written, so
// the thread changes nothing the reader stores; it is joined when
// `mapper` goes, which must be before the field is freed or grown.
bool reserve_samples(std::vector<float>& field, std::uint64_t samples, std::jthread& mapper);

// allocate_samples, reporting a failure as fail_heightfield_allocation does.
void allocate_heightfield(std::vector<float>& field, std::uint64_t samples);
inline std::uint64_t max_heightfield_samples = UINT64_MAX;

// No-data samples (those equal to `nodata` as a float, or NaN for a NaN
// no-data value) take the lowest valid sample's value, 0 when there is
// none: how many did, and that value.
struct filled_nodata {
    std::uint64_t count = 0;
    float lowest = 0;
};
filled_nodata fill_nodata_samples(std::vector<float>& field, double nodata);
// No-data samples as NaN instead, for a caller that fills them its own way.
void mark_nodata(std::vector<float>& field, double nodata);

}  // namespace zeb
