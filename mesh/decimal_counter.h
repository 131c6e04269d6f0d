// The decimal text of an index that goes up by one at a time: the faces of
// a column of cells name runs of consecutive vertices, so each index after
// the first costs a carry through its last digits instead of a conversion.
#pragma once

#include <charconv>
#include <cstdint>
#include <cstring>

struct decimal_counter {
    // A 64-bit index has at most 20 digits; put() copies the whole array.
    static constexpr int capacity = 24;
    char digits[capacity];
    int length = 0;

    void set(std::uint64_t value) { length = static_cast<int>(std::to_chars(digits, digits + capacity, value).ptr - digits); }

    void increment() {
        int at = length - 1;
        while (at >= 0 && digits[at] == '9') digits[at--] = '0';
        if (at >= 0) {
            ++digits[at];
            return;
        }
        // 9...9 became 10...0: one digit more.
        digits[0] = '1';
        digits[length++] = '0';
    }

    // Writes the text at p, which must have room for `capacity` bytes, and
    // returns its end.
    char* put(char* p) const {
        std::memcpy(p, digits, capacity);
        return p + length;
    }
};
