#include "fieldio/samples.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <new>
#include <stdexcept>
#include <system_error>

#include "fieldio/report.h"

namespace zeb {

std::int32_t truncate_to_i32(double value) {
    if (std::isnan(value)) return 0;
    if (value >= 2147483648.0) return INT32_MAX;
    if (value <= -2147483649.0) return INT32_MIN;
    return static_cast<std::int32_t>(value);
}

std::int64_t truncate_to_i64(double value) {
    if (std::isnan(value)) return 0;
    if (value >= 9223372036854775808.0) return INT64_MAX;
    if (value < -9223372036854775808.0) return INT64_MIN;
    return static_cast<std::int64_t>(value);
}

void fail_heightfield_allocation(std::uint64_t samples) {
    // samples * 4 can pass 2^64 for two 32-bit sizes, so the count is
    // printed from a 128-bit product.
    __extension__ typedef unsigned __int128 uint128;
    uint128 bytes = static_cast<uint128>(samples) * 4u;
    char digits[48];
    char* p = digits + sizeof digits;
    *--p = '\0';
    do {
        *--p = static_cast<char>('0' + static_cast<int>(bytes % 10));
        bytes /= 10;
    } while (bytes != 0);
    fail("Could not allocate memory for heightfield (%s bytes)\n", p);
}

namespace {

// Fresh memory costs a page fault for each page first touched; asking the
// kernel to map a whole reserved range at once costs about half as much.
// The
// request needs Linux 5.14; where it fails, the pages come one by one as
// before.
void map_in_advance(const void* start, std::size_t bytes) {
#ifdef MADV_POPULATE_WRITE
    const auto page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
    const auto begin = reinterpret_cast<std::uintptr_t>(start);
    const std::uintptr_t first = (begin + page - 1) & ~(page - 1), last = (begin + bytes) & ~(page - 1);
    if (last > first) (void)madvise(reinterpret_cast<void*>(first), last - first, MADV_POPULATE_WRITE);
#else
    (void)start;
    (void)bytes;
#endif
}

// Fresh storage of at least this many bytes is mapped on a thread of its
// own where the caller asks: below it, starting the thread costs about as
// much as it saves.
constexpr std::size_t mapped_aside_bytes = std::size_t{1} << 20;

bool size_samples(std::vector<float>& field, std::uint64_t samples, bool zeros, std::jthread* mapper) {
    if (samples > field.max_size() || samples > max_heightfield_samples) return false;
    try {
        const std::size_t had = field.capacity();
        field.reserve(static_cast<std::size_t>(samples));
        // Only fresh storage needs mapping; a reused field's pages are there.
        if (field.capacity() != had) {
            const int saved = errno;
            const std::size_t bytes = field.capacity() * sizeof(float);
            bool aside = false;
            if (mapper != nullptr && bytes >= mapped_aside_bytes) {
                try {
                    *mapper = std::jthread(map_in_advance, field.data(), bytes);
                    aside = true;
                } catch (const std::system_error&) {  // no thread: mapped here
                }
            }
            if (!aside) map_in_advance(field.data(), bytes);
            errno = saved;
        }
        if (zeros) field.resize(static_cast<std::size_t>(samples));
    } catch (const std::bad_alloc&) {
        return false;
    } catch (const std::length_error&) {
        return false;
    }
    return true;
}

}  // namespace

bool allocate_samples(std::vector<float>& field, std::uint64_t samples) {
    return size_samples(field, samples, true, nullptr);
}
bool reserve_samples(std::vector<float>& field, std::uint64_t samples) {
    return size_samples(field, samples, false, nullptr);
}
bool reserve_samples(std::vector<float>& field, std::uint64_t samples, std::jthread& mapper) {
    return size_samples(field, samples, false, &mapper);
}

void allocate_heightfield(std::vector<float>& field, std::uint64_t samples) {
    if (!allocate_samples(field, samples)) fail_heightfield_allocation(samples);
}

void mark_nodata(std::vector<float>& field, double nodata) {
    const auto value = static_cast<float>(nodata);
    for (float& s : field)
        if (s == value) s = std::numeric_limits<float>::quiet_NaN();
}

filled_nodata fill_nodata_samples(std::vector<float>& field, double nodata) {
    const auto missing = [&](float s) {
        return std::isnan(nodata) ? std::isnan(s)
                                  : static_cast<double>(s) == static_cast<double>(static_cast<float>(nodata));
    };
    filled_nodata filled;
    float lowest = std::numeric_limits<float>::infinity();
    for (const float s : field) {
        if (missing(s))
            ++filled.count;
        else if (s < lowest)
            lowest = s;
    }
    if (filled.count == 0) return filled;
    filled.lowest = std::isinf(lowest) ? 0.0f : lowest;
    for (float& s : field)
        if (missing(s)) s = filled.lowest;
    return filled;
}

void warn_clamped(const char* name, const clamped_levels& levels) {
    if (levels.clamped == 0) return;
    say(line_kind::error,
        "Warning: %s: %llu samples lie outside 0..1 and were clamped to the format's levels 0..%lld\n", name,
        static_cast<unsigned long long>(levels.clamped), static_cast<long long>(levels.top));
}

}  // namespace zeb
