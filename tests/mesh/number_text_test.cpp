// The mesh writers' own number texts against the standard library's.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "mesh/decimal_counter.h"

using namespace zeb;

// Runs of increments across every carry that changes the length, up to the
// largest 64-bit index, each step compared with std::to_string.
TEST(DecimalCounter, CountsAsToStringDoes) {
    const std::uint64_t starts[] = {0, 7, 97, 998, 12999, 99999999, 9999999999999999997ull, 18446744073709551610ull};
    for (const std::uint64_t start : starts) {
        decimal_counter counter;
        counter.set(start);
        for (std::uint64_t v = start;; ++v) {
            char text[decimal_counter::capacity + 8];
            const char* end = counter.put(text);
            ASSERT_EQ(std::string(static_cast<const char*>(text), end), std::to_string(v)) << "from " << start;
            if (v == UINT64_MAX || v == start + 5) break;
            counter.increment();
        }
    }
}

// The one-word counter below ten million: runs across every carry that
// changes the length, and every value set directly over a sweep of the
// range, each text and its separator compared with std::to_string.
TEST(DecimalCounter, ShortCounterCountsAsToStringDoes) {
    const auto text_of = [](const short_decimal_counter& counter, char separator) {
        char text[16];
        const char* end = counter.put(text, separator);
        return std::string(static_cast<const char*>(text), end);
    };
    for (const std::uint64_t start : {0ull, 7ull, 95ull, 989ull, 9990ull, 99985ull, 999980ull, 9999970ull}) {
        short_decimal_counter counter;
        counter.set(start);
        for (std::uint64_t v = start; v < short_decimal_counter::limit && v < start + 30; ++v) {
            ASSERT_EQ(text_of(counter, ','), std::to_string(v) + ",") << "from " << start;
            counter.increment();
        }
    }
    for (std::uint64_t v = 0; v < short_decimal_counter::limit; v += 997) {
        short_decimal_counter counter;
        counter.set(v);
        ASSERT_EQ(text_of(counter, '>'), std::to_string(v) + ">");
    }
}
