#include "mesh/format_g5.h"

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "mesh/vector_lanes.h"

namespace zeb {

namespace {

// Exactly representable powers of ten, 10^0 to 10^22.
constexpr double power_of_ten[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                   1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

char* format_with_printf(double value, char* out) {
    char text[32];
    const int length = std::snprintf(text, sizeof text, "%1.5g", value);
    std::memcpy(out, text, static_cast<std::size_t>(length));
    return out + length;
}

// magnitude * 10^(4 - exponent), with a single rounding: the power is exact
// for exponents from -18 to 26.
double scale(double magnitude, int exponent) {
    const int shift = 4 - exponent;
    return shift >= 0 ? magnitude * power_of_ten[shift] : magnitude / power_of_ten[-shift];
}

// Whether scale(magnitude, exponent) gave the exact product or quotient:
// its rounding error, worked out with a fused multiply-add, is zero.
bool scaled_exactly(double magnitude, int exponent, double scaled) {
    const int shift = 4 - exponent;
    if (shift >= 0) return std::fma(magnitude, power_of_ten[shift], -scaled) == 0.0;
    return std::fma(scaled, power_of_ten[-shift], -magnitude) == 0.0;
}

// "00" to "99".
struct two_digit_table {
    char pairs[200];
    constexpr two_digit_table() : pairs() {
        for (int i = 0; i < 100; ++i) {
            pairs[2 * i] = static_cast<char>('0' + i / 10);
            pairs[2 * i + 1] = static_cast<char>('0' + i % 10);
        }
    }
};
constexpr two_digit_table two_digits;

// The five digits of n (10000..99999) as the first five bytes of a
// little-endian word, and the count of digits before the trailing zeros.
// The word is assembled in a register: bytes stored one by one and read
// back as a word would stall the load.
struct digit_word {
    std::uint64_t bytes;
    int end;
};

std::uint64_t pair_at(std::uint64_t i) {
    std::uint16_t pair;
    std::memcpy(&pair, two_digits.pairs + 2 * i, 2);
    return pair;
}

// n / 10^4 as a fixed-point number with 48 fraction bits, rounded up: the
// first digit is its integer part, and each next pair is the integer part
// of the fraction times 100. Multiplies and masks instead of a chain of
// divisions. The rounding up adds under 4e-10 to n / 10^4, which the two
// multiplications make under 4e-6 of the last pair: never enough to reach
// the next integer.
constexpr int fraction_bits = 48;
constexpr std::uint64_t fraction_mask = (std::uint64_t{1} << fraction_bits) - 1;
constexpr std::uint64_t ten_thousandth = (std::uint64_t{1} << fraction_bits) / 10000 + 1;

digit_word five_digits(std::uint32_t n) {
    std::uint64_t f = n * ten_thousandth;
    const std::uint64_t first = f >> fraction_bits;
    f = (f & fraction_mask) * 100;
    const std::uint64_t high = f >> fraction_bits;
    f = (f & fraction_mask) * 100;
    const std::uint64_t low = f >> fraction_bits;
    const std::uint64_t bytes = ('0' + first) | pair_at(high) << 8 | pair_at(low) << 24;
    // The last digit that is not a zero: the highest byte of the digits'
    // values that is not zero (the first digit never is).
    const std::uint64_t values = bytes - 0x3030303030u;
    const int end = (71 - __builtin_clzll(values)) / 8;
    return {bytes, end};
}

static_assert(std::endian::native == std::endian::little, "the digit words are laid out little-endian");

void put_word(char* to, std::uint64_t word) { std::memcpy(to, &word, 8); }

}  // namespace

char* format_g5(double value, char* out) {
    const double magnitude = std::fabs(value);
    if (magnitude == 0.0) {  // the vertices on the axes' planes: "0" or "-0"
        char* p = out;
        if (std::signbit(value)) *p++ = '-';
        *p++ = '0';
        return p;
    }
    // Below 1e-17 or from 1e15 on the scaling power would not be exact.
    // Mesh coordinates come near the low end only on the axes, where a
    // cosine of about 6e-17 times the radius stands for zero.
    if (!(magnitude >= 1e-17 && magnitude < 1e15)) return format_with_printf(value, out);

    // The binary exponent as frexp gives it (magnitude in [2^(e-1), 2^e)),
    // read from the bits: magnitude is a normal number here.
    const int exponent2 = static_cast<int>((std::bit_cast<std::uint64_t>(magnitude) >> 52) & 0x7ff) - 1022;
    // log10(2) ~ 1233 / 4096: an estimate of the decimal exponent, corrected
    // below against the scaled value itself.
    int exponent = ((exponent2 - 1) * 1233) >> 12;
    double scaled = scale(magnitude, exponent);
    if (scaled < 10000.0) scaled = scale(magnitude, --exponent);
    if (scaled >= 100000.0) scaled = scale(magnitude, ++exponent);

    // scaled is within half an ulp (under 1e-11) of the exact value; a
    // fraction that close to one half could round either way in printf's
    // exact arithmetic. Truncation is the floor here: scaled lies in [10000, 100000).
    std::uint32_t n = static_cast<std::uint32_t>(scaled);
    const double fraction = scaled - n;
    if (std::fabs(fraction - 0.5) < 1e-9) {
        // An exact tie, such as the ring heights' binary fractions
        // (0.0234375), rounds half to even as printf rounds it; whatever
        // else lies this close is left to printf.
        if (!(fraction == 0.5 && scaled_exactly(magnitude, exponent, scaled))) return format_with_printf(value, out);
        n += n & 1;
    } else {
        n += fraction > 0.5 ? 1 : 0;
    }
    if (n == 100000) {
        n = 10000;
        ++exponent;
    }

    const digit_word digits = five_digits(n);
    const int end = digits.end;
    // The digits go out as whole words: out has room for 16 bytes, and
    // whatever lies past the returned end is scratch.
    char* p = out;
    *p = '-';
    p += std::signbit(value) ? 1 : 0;

    if (exponent >= 0 && exponent < 5) {
        // Integer digits, then the point and the rest when there is a rest.
        put_word(p, digits.bytes);
        const int point = exponent + 1;
        if (end <= point) return p + point;
        p[point] = '.';
        put_word(p + point + 1, digits.bytes >> (8 * point));
        return p + end + 1;
    }
    if (exponent < 0 && exponent >= -4) {
        // "0.", the zeros after the point, then the digits.
        put_word(p, 0x3030303030302e30);  // "0.000000"
        p += 1 - exponent;
        put_word(p, digits.bytes);
        return p + end;
    }
    *p++ = static_cast<char>(digits.bytes);
    if (end > 1) {
        *p = '.';
        put_word(p + 1, digits.bytes >> 8);
        p += end;
    }
    *p++ = 'e';
    *p++ = exponent < 0 ? '-' : '+';
    const int e = exponent < 0 ? -exponent : exponent;
    std::memcpy(p, two_digits.pairs + 2 * e, 2);
    return p + 2;
}

namespace {

using namespace vector_lanes;

// The lanes' conditions are compared as the bits of positive doubles,
// which order as the numbers do, each range in one unsigned comparison:
// GCC makes scalar code of two comparisons joined by &.
[[gnu::always_inline]] inline word_lanes within(word_lanes v, std::uint64_t low, std::uint64_t high) {
    return reinterpret_cast<word_lanes>(v - low < high - low);
}
[[gnu::always_inline]] inline word_lanes is_set(lane_mask m) { return reinterpret_cast<word_lanes>(m); }
[[gnu::always_inline]] inline word_lanes is_nonzero(word_lanes v) { return reinterpret_cast<word_lanes>(v != 0); }

constexpr std::uint64_t bits(double x) { return std::bit_cast<std::uint64_t>(x); }

}  // namespace

// The lanes do what format_g5 does for a decimal exponent e from -4 to -1,
// "0." and -1 - e zeros before the digits:
//
// - e counts the powers of ten the magnitude reaches. Where the nearest
//   double to a power lies below it, a magnitude of that double is put one
//   power too high, and its scaled value rounds to 10000, the digits that
//   printf gives it after its rounding too.
// - The scaling by 10^(4 - e) is the same exact multiplication, and the
//   scaled value is rounded by adding 2^52, whose neighbouring doubles are
//   the integers: the nearest, the bits then holding it. Lanes within
//   1e-9 of a tie, or rounded out of [10000, 100000), are formatted one by
//   one.
// - The digits come from n / 10^4 as a fixed-point number with 32 fraction
//   bits, rounded up, each next digit the integer part of the fraction
//   times ten: the rounding adds under 2.4e-5 to n / 10^4, which the four
//   multiplications make under 0.24 of the last digit, where the exact
//   fraction is zero, and less than the gap to the next integer before.
ZEB_VECTOR_COPIES
void format_g5_eight(const double* values, g5_eight& out) {
    const lanes v = load(values);
    const lanes m = magnitude(v);
    const word_lanes fixed = within(bits_of(m), bits(1e-4), bits(1.0));
    const lane_mask from_3 = m >= all(1e-3), from_2 = m >= all(1e-2), from_1 = m >= all(1e-1);
    const lanes factor = select(from_1, all(1e5), select(from_2, all(1e6), select(from_3, all(1e7), all(1e8))));
    const lanes scaled = m * factor;
    const lanes shifted = scaled + all(0x1p52);
    const lanes fraction = scaled - (shifted - all(0x1p52));
    const word_lanes clear = (bits_of(fraction) & INT64_MAX) < bits(0.5 - 1e-9);
    const word_lanes n = bits_of(shifted) - bits(0x1p52);
    const word_lanes done = fixed & clear & within(n, 10000, 100000);

    constexpr std::uint64_t ten_thousandth_32 = (std::uint64_t{1} << 32) / 10000 + 1, fraction_32 = 0xffffffffu;
    word_lanes f = n * ten_thousandth_32;
    const word_lanes d0 = f >> 32;
    f = (f & fraction_32) * 10;
    const word_lanes d1 = f >> 32;
    f = (f & fraction_32) * 10;
    const word_lanes d2 = f >> 32;
    f = (f & fraction_32) * 10;
    const word_lanes d3 = f >> 32;
    f = (f & fraction_32) * 10;
    const word_lanes d4 = f >> 32;
    const word_lanes digits = (d0 | d1 << 8 | d2 << 16 | d3 << 24 | d4 << 32) + 0x3030303030u;
    // The digits before the trailing zeros (the first never is one); the
    // masks of true comparisons are all ones, -1.
    const word_lanes end =
        1 - is_nonzero(d1 | d2 | d3 | d4) - is_nonzero(d2 | d3 | d4) - is_nonzero(d3 | d4) - is_nonzero(d4);
    const word_lanes negative = is_set(v < all(0.0));
    const word_lanes start = 5 + is_set(from_3) + is_set(from_2) + is_set(from_1) - negative;  // of the digits
    const word_lanes prefix =
        (negative & 0x30303030302e302du) | (~negative & 0x3030303030302e30u);  // "-0.00000", "0.000000"
    const word_lanes low = prefix | digits << (8 * start), high = digits >> (64 - 8 * start), length = start + end;
    std::memcpy(out.low, &low, sizeof low);
    std::memcpy(out.high, &high, sizeof high);
    std::memcpy(out.length, &length, sizeof length);

    std::uint64_t lane_done[lane_count];
    std::memcpy(lane_done, &done, sizeof lane_done);
    for (int i = 0; i < lane_count; ++i) {
        if (lane_done[i] != 0) continue;
        char text[16];
        out.length[i] = static_cast<std::uint64_t>(format_g5(values[i], text) - text);
        std::memcpy(&out.low[i], text, 8);
        std::memcpy(&out.high[i], text + 8, 8);
    }
}

}  // namespace zeb
