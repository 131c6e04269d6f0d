// format_g5 and format_g5_eight against the C library's own "%1.5g", value
// by value.
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>

#include "mesh/format_g5.h"
#include "support.h"

namespace {

// Returns an empty string when `actual`, the text `who` made of value,
// is printf's, else a description.
std::string mismatch(double value, const char* actual, const char* who) {
    char expected[64];
    std::snprintf(expected, sizeof expected, "%1.5g", value);
    if (std::strcmp(expected, actual) == 0) return "";
    char description[200];
    std::snprintf(description, sizeof description, "%a: printf %s, %s %s", value, expected, who, actual);
    return description;
}

std::string mismatch(double value) {
    char actual[64];
    *format_g5(value, actual) = '\0';
    return mismatch(value, actual, "format_g5");
}

// The text of lane i of a batch.
std::string batch_mismatch(double value, const g5_eight& texts, int i) {
    char actual[17];
    std::memcpy(actual, &texts.low[i], 8);
    std::memcpy(actual + 8, &texts.high[i], 8);
    actual[std::min<std::uint64_t>(texts.length[i], 16)] = '\0';
    return mismatch(value, actual, "format_g5_eight");
}

// Checks every value with format_g5 and, eight at a time, with
// format_g5_eight, stopping the report after a few failures.
void expect_all_match(const std::vector<double>& values) {
    int failures = 0;
    const auto report = [&](const std::string& m) {
        if (!m.empty() && failures++ < 10) ADD_FAILURE() << m;
    };
    for (double v : values) report(mismatch(v));
    for (std::size_t first = 0; first < values.size(); first += 8) {
        double batch[8] = {0.5, 0.5, 0.5, 0.5, 0.5, 0.5, 0.5, 0.5};
        const std::size_t count = std::min<std::size_t>(8, values.size() - first);
        std::copy(values.begin() + static_cast<std::ptrdiff_t>(first),
                  values.begin() + static_cast<std::ptrdiff_t>(first + count), batch);
        g5_eight texts;
        format_g5_eight(batch, texts);
        for (std::size_t i = 0; i < count; ++i) report(batch_mismatch(batch[i], texts, static_cast<int>(i)));
    }
    EXPECT_EQ(failures, 0) << "of " << values.size() << " values";
}

void add_neighbours(std::vector<double>& values, double v, int steps) {
    double up = v, down = v;
    values.push_back(v);
    for (int i = 0; i < steps; ++i) {
        up = std::nextafter(up, HUGE_VAL);
        down = std::nextafter(down, -HUGE_VAL);
        values.push_back(up);
        values.push_back(down);
    }
}

}  // namespace

TEST(FormatG5, SpecialValues) {
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    expect_all_match({0.0,
                      -0.0,
                      1.0,
                      -1.0,
                      inf,
                      -inf,
                      nan,
                      -nan,
                      DBL_MAX,
                      -DBL_MAX,
                      DBL_MIN,
                      DBL_TRUE_MIN,
                      -DBL_TRUE_MIN,
                      4.9406564584124654e-320,
                      3.3078e-15,
                      6.28318530717959,
                      0.1,
                      1e15,
                      1e-15,
                      9.99999999999999e14,
                      1.00000000000001e-15});
}

TEST(FormatG5, RandomBitPatterns) {
    std::mt19937_64 random(12345);
    std::vector<double> values;
    for (int i = 0; i < 1000000; ++i) {
        const std::uint64_t bits = random();
        double v;
        std::memcpy(&v, &bits, sizeof v);
        values.push_back(v);
    }
    expect_all_match(values);
}

TEST(FormatG5, RandomValuesAcrossDecimalMagnitudes) {
    std::mt19937_64 random(678);
    std::uniform_real_distribution<double> mantissa(1.0, 10.0);
    std::uniform_int_distribution<int> exponent(-20, 20);
    std::vector<double> values;
    for (int i = 0; i < 2000000; ++i) {
        const double v = mantissa(random) * std::pow(10.0, exponent(random));
        values.push_back(i % 2 ? v : -v);
    }
    expect_all_match(values);
}

TEST(FormatG5, NotationAndRoundingBoundaries) {
    std::vector<double> values;
    for (int e = -20; e <= 20; ++e) {
        const double p = std::pow(10.0, e);
        // Powers of ten, values that round up to the next power (which moves
        // the switch between fixed and exponent notation), and ties in the
        // fifth digit.
        for (double m : {1.0, 9.9999, 9.99995, 9.999949999, 9.99996, 1.00005, 1.00015, 1.23455, 5.0, 2.5})
            add_neighbours(values, m * p, 40);
        add_neighbours(values, -9.99995 * p, 40);
    }
    for (double v : {0.0001, 0.00009999949, 0.000099999, 99999.5, 99999.4, 99998.5, 9.99995, 1e-5, 1e5, 12345.5,
                     12344.5, 0.5, 1.5, 2.5})
        add_neighbours(values, v, 200);
    expect_all_match(values);
}

TEST(FormatG5, HalfwayCasesOfTheFifthDigit) {
    std::mt19937_64 random(99);
    std::uniform_int_distribution<int> digits(10000, 99999);
    std::uniform_int_distribution<int> exponent(-16, 16);
    std::vector<double> values;
    for (int i = 0; i < 200000; ++i) {
        const double v = (digits(random) + 0.5) * std::pow(10.0, exponent(random) - 4);
        add_neighbours(values, v, 2);
    }
    // Ties that are exact in binary, where printf rounds half to even:
    // halves, and binary fractions whose sixth digit ends them (ring
    // heights such as 3 * 1 / 128 = 0.0234375).
    for (int n = 10000; n < 100000; n += 7) add_neighbours(values, n + 0.5, 1);
    for (int power = 1; power <= 30; ++power)
        for (int n = 1; n < 4096; n += 2) add_neighbours(values, std::ldexp(n, -power) * (power % 3 + 1), 1);
    expect_all_match(values);
}

TEST(FormatG5, MeshLikeCoordinates) {
    // What the mesh prints: products of cosines and sines with radii, and
    // ring heights.
    std::vector<double> values;
    for (int n : {3, 10, 36, 360, 1024, 4096}) {
        for (int m = 0; m <= n; ++m) {
            const double angle = m * 6.28318530717959 / n;
            for (double r : {1.0, 1.5, 2.0, 0.37, 123.456}) {
                values.push_back(std::cos(angle) * r);
                values.push_back(std::sin(angle) * r);
            }
            values.push_back(m * 1.0 / n);
        }
    }
    expect_all_match(values);
}

TEST(FormatG5, EveryFiveDigitMantissa) {
    // Each digit string the rounding can give, in fixed and exponent
    // notation, with its trailing zeros: n itself, n / 10^4 and n * 10^-9.
    std::vector<double> values;
    for (int n = 10000; n < 100000; ++n)
        for (double scale : {1.0, 1e-4, 1e-9}) values.push_back(n * scale);
    expect_all_match(values);
}

TEST(FormatG5, UnitNormalComponents) {
    // The lanes' own range, 1e-4 to 1: every digit string at each of its
    // four decimal exponents with both signs, and the components of random
    // unit vectors.
    std::vector<double> values;
    for (int n = 10000; n < 100000; ++n)
        for (double scale : {1e-5, -1e-5, 1e-6, -1e-6, 1e-7, -1e-7, 1e-8, -1e-8}) values.push_back(n * scale);
    std::mt19937_64 random(2024);
    std::normal_distribution<double> normal;
    for (int i = 0; i < 300000; ++i) {
        const double x = normal(random), y = normal(random), z = normal(random);
        const double length = std::sqrt(x * x + y * y + z * z);
        values.insert(values.end(), {x / length, y / length, z / length});
    }
    expect_all_match(values);
}
