// The decimal text of an index that goes up by one at a time: the faces of
// a column of cells name runs of consecutive vertices, so each index after
// the first costs a carry through its last digits instead of a conversion.
#pragma once

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "mesh/geometry.h"
#include "mesh/output_buffer.h"

namespace zeb {

struct decimal_counter {
    // A 64-bit index has at most 20 digits; put() copies the whole array.
    static constexpr int capacity = 24;
    char digits[capacity];
    int length = 0;

    void set(std::uint64_t value) {
        length = static_cast<int>(std::to_chars(digits, digits + capacity, value).ptr - digits);
    }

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
    // The text and `separator` after it; p must have room for `capacity` + 1 bytes.
    char* put(char* p, char separator) const {
        p = put(p);
        *p++ = separator;
        return p;
    }
};

// The same for indices below 10^7 (ten million vertices), held in a
// register: the text and the separator after it go out as one 8-byte
// store, where decimal_counter's whole-array copy takes three and reads
// back bytes it has just stored. Nine steps in ten add one to the last
// digit; the tenth makes the word again from the value.
struct short_decimal_counter {
    static constexpr std::uint64_t limit = 10000000;
    std::uint64_t value = 0;
    std::uint64_t word = 0;  // the digits, first at the lowest byte, then zeros
    unsigned length = 0;     // of the text, 1 to 7

    // value < limit.
    void set(std::uint64_t v) {
        value = v;
        length = 1 + (v >= 10) + (v >= 100) + (v >= 1000) + (v >= 10000) + (v >= 100000) + (v >= 1000000);
        // The eight digits of v, zeros first, a byte each (lanes of 32,
        // 16 and 8 bits split by multiplying by reciprocals that are exact
        // over each lane's range: x / 100 as x * 10486 >> 20 for x < 10^4,
        // x / 10 as x * 103 >> 10 for x < 100), then the leading zeros
        // dropped.
        std::uint64_t t = v / 10000 | (v % 10000) << 32;
        const std::uint64_t hundreds = (t * 10486) >> 20 & 0x0000007f0000007f;
        t = hundreds | (t - hundreds * 100) << 16;
        const std::uint64_t tens = (t * 103) >> 10 & 0x000f000f000f000f;
        t = tens | (t - tens * 10) << 8;
        word = (t + 0x3030303030303030) >> (8 * (8 - length));
    }

    void increment() {
        const unsigned last = 8 * (length - 1);  // the last digit's bit position
        if (((word >> last) & 0xff) == '9') {
            set(value + 1);
            return;
        }
        ++value;
        word += std::uint64_t{1} << last;
    }

    // Writes the text and `separator` at p, which must have room for 8
    // bytes, and returns the end.
    char* put(char* p, char separator) const {
        const std::uint64_t text = word | static_cast<std::uint64_t>(static_cast<unsigned char>(separator))
                                              << (8 * length);
        std::memcpy(p, &text, 8);
        return p + length + 1;
    }
};

// The text of a column of cells' faces from the indices of its lowest
// cell's lower corners, a (left) and b (right), in put_column_cells' order,
// straight into room made for the whole column. Each face is `lead`, its
// three indices with `between` after the first two, and `end`: mesh2's
// ",\n<a,b,c>" or OBJ's "f a b c\n"; a lead has at most 8 characters.
struct face_text_form {
    std::string_view lead;
    char between, end;
    // Made from constants: a longer lead fails to compile.
    consteval face_text_form(std::string_view l, char b, char e) : lead(l), between(b), end(e) {
        if (l.size() > 8) throw "a face's lead has at most 8 characters";
    }
};

inline void put_column_face_texts(output_buffer& out, const face_text_form& form, const cylinder_mesh& mesh,
                                  std::uint64_t a, std::uint64_t b, std::uint64_t cells) {
    // A face's text, with the counters' whole-array copies past its end.
    const std::size_t face_room = form.lead.size() + 3 * decimal_counter::capacity + 3;
    out.make_room(static_cast<std::size_t>(cells) * 2 * face_room);
    char* const start = out.data() + out.used;
    char* p = start;
    // The lead as one 8-byte store, the next text's stores overwriting what lies past it.
    std::uint64_t lead = 0;
    std::memcpy(&lead, form.lead.data(), form.lead.size());
    const auto put_faces = [&](auto x, auto y) {
        x.set(a);
        y.set(b);
        put_column_cells(mesh, x, y, cells, [&](const auto& u, const auto& v, const auto& w) {
            std::memcpy(p, &lead, 8);
            p = u.put(p + form.lead.size(), form.between);
            p = v.put(p, form.between);
            p = w.put(p, form.end);
        });
    };
    if (std::max(a, b) + cells < short_decimal_counter::limit)
        put_faces(short_decimal_counter{}, short_decimal_counter{});
    else
        put_faces(decimal_counter{}, decimal_counter{});
    out.used += static_cast<std::size_t>(p - start);
}

}  // namespace zeb
