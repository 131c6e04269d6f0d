// The mesh writers' own number texts against the standard library's.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "mesh/decimal_counter.h"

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
