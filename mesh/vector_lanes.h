// Eight lanes of doubles or of 64-bit words, in GCC's vector extension: four
// SSE2 registers on x86-64, two AVX2 registers in the AVX2 copies, one in
// the AVX-512 ones, plain code where a target has no such registers (eight
// lanes were faster than four with AVX2 at most). The functions that run on lanes are marked
// ZEB_VECTOR_COPIES and come in AVX-512 and AVX2 copies beside the default
// one, chosen when the program starts. Every copy of a function does the
// same operations in the same order, so the bits do not depend on the CPU.
// The helpers are always inline: lanes never cross a call, so the ABI note
// on passing them (-Wno-psabi) does not apply. They are kept in a namespace
// of their own, which the files that use them open in theirs.
#pragma once

#include <cstdint>
#include <cstring>

namespace zeb {

// The copies are made by GCC: clang will not pass these vectors between the
// copies and the helpers, inline or not, so it builds the default alone;
// nor under ThreadSanitizer, whose runtime is not ready when the choice is
// made.
#if defined(__x86_64__) && !defined(__clang__) && !defined(__SANITIZE_THREAD__)
#define ZEB_VECTOR_COPIES __attribute__((target_clones("avx512f", "avx2", "default")))
#else
#define ZEB_VECTOR_COPIES
#endif

namespace vector_lanes {

constexpr int lane_count = 8;

typedef double lanes __attribute__((vector_size(8 * lane_count)));
typedef std::uint64_t word_lanes __attribute__((vector_size(8 * lane_count)));
// What comparing lanes gives (its element type differs between compilers).
typedef decltype(lanes{} < lanes{}) lane_mask;

[[gnu::always_inline]] inline lanes load(const double* p) {
    lanes v;
    std::memcpy(&v, p, sizeof v);
    return v;
}
[[gnu::always_inline]] inline void store(double* p, lanes v) { std::memcpy(p, &v, sizeof v); }
[[gnu::always_inline]] inline lanes all(double x) {
    lanes v;
    for (int i = 0; i < lane_count; ++i) v[i] = x;
    return v;
}
// a where the mask is set, else b.
[[gnu::always_inline]] inline lanes select(lane_mask mask, lanes a, lanes b) {
    return reinterpret_cast<lanes>((mask & reinterpret_cast<lane_mask>(a)) | (~mask & reinterpret_cast<lane_mask>(b)));
}
// |v|: the sign bits cleared.
[[gnu::always_inline]] inline lanes magnitude(lanes v) {
    lane_mask no_sign;
    for (int i = 0; i < lane_count; ++i) no_sign[i] = INT64_MAX;
    return reinterpret_cast<lanes>(reinterpret_cast<lane_mask>(v) & no_sign);
}
// The bits of each lane's double.
[[gnu::always_inline]] inline word_lanes bits_of(lanes v) { return reinterpret_cast<word_lanes>(v); }

}  // namespace vector_lanes

}  // namespace zeb
