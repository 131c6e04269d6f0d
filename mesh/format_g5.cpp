#include "mesh/format_g5.h"

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>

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

// The five digits of n (10000..99999) into digits[0..4].
void five_digits(std::uint32_t n, char* digits) {
    for (int i = 4; i >= 0; --i) {
        digits[i] = static_cast<char>('0' + n % 10);
        n /= 10;
    }
}

// Count of digits left after dropping trailing zeros from digits[from..4].
int significant_end(const char* digits, int from) {
    int end = 5;
    while (end > from && digits[end - 1] == '0') --end;
    return end;
}

}  // namespace

char* format_g5(double value, char* out) {
    const double magnitude = std::fabs(value);
    // Below 1e-15 or from 1e15 on the scaling power would not be exact;
    // mesh coordinates never come near either.
    if (!(magnitude >= 1e-15 && magnitude < 1e15)) return format_with_printf(value, out);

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
    // exact arithmetic.
    const double whole = std::floor(scaled);
    const double fraction = scaled - whole;
    if (std::fabs(fraction - 0.5) < 1e-9) return format_with_printf(value, out);
    std::uint32_t n = static_cast<std::uint32_t>(whole) + (fraction > 0.5 ? 1 : 0);
    if (n == 100000) {
        n = 10000;
        ++exponent;
    }

    char digits[5];
    five_digits(n, digits);
    char* p = out;
    if (std::signbit(value)) *p++ = '-';

    if (exponent < -4 || exponent >= 5) {
        *p++ = digits[0];
        const int end = significant_end(digits, 1);
        if (end > 1) {
            *p++ = '.';
            for (int i = 1; i < end; ++i) *p++ = digits[i];
        }
        *p++ = 'e';
        *p++ = exponent < 0 ? '-' : '+';
        const int e = exponent < 0 ? -exponent : exponent;
        *p++ = static_cast<char>('0' + e / 10);
        *p++ = static_cast<char>('0' + e % 10);
        return p;
    }
    if (exponent >= 0) {
        for (int i = 0; i <= exponent; ++i) *p++ = digits[i];
        const int end = significant_end(digits, exponent + 1);
        if (end > exponent + 1) {
            *p++ = '.';
            for (int i = exponent + 1; i < end; ++i) *p++ = digits[i];
        }
        return p;
    }
    *p++ = '0';
    *p++ = '.';
    for (int i = -1; i > exponent; --i) *p++ = '0';
    const int end = significant_end(digits, 1);
    for (int i = 0; i < end; ++i) *p++ = digits[i];
    return p;
}
