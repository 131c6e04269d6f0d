// The decimal text of an index that goes up by one at a time: the faces of
// a column of cells name runs of consecutive vertices, so each index after
// the first costs a carry through its last digits instead of a conversion.
#pragma once

#include <charconv>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "mesh/geometry.h"
#include "mesh/output_buffer.h"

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

// The text of a column of cells' faces from the counters of its lowest
// cell's lower corners, a (left) and b (right), in put_column_cells' order,
// straight into room made for the whole column. Each face is `lead`, its
// three indices with `between` after the first two, and `end`: mesh2's
// ",\n<a,b,c>" or OBJ's "f a b c\n".
struct face_text_form {
    std::string_view lead;
    char between, end;
};

inline void put_column_face_texts(output_buffer& out, const face_text_form& form, const cylinder_mesh& mesh,
                                  const decimal_counter& a, const decimal_counter& b, std::uint64_t cells) {
    // A face's text, with the counters' whole-array copies past its end.
    const std::size_t face_room = form.lead.size() + 3 * decimal_counter::capacity + 3;
    out.make_room(static_cast<std::size_t>(cells) * 2 * face_room);
    char* const start = out.data() + out.used;
    char* p = start;
    put_column_cells(mesh, a, b, cells, [&](const decimal_counter& x, const decimal_counter& y, const decimal_counter& z) {
        std::memcpy(p, form.lead.data(), form.lead.size());
        p = x.put(p + form.lead.size());
        *p++ = form.between;
        p = y.put(p);
        *p++ = form.between;
        p = z.put(p);
        *p++ = form.end;
    });
    out.used += static_cast<std::size_t>(p - start);
}
