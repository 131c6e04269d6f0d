/*
 * Turns printf-style calls into finished text and hands it to a single sink shared by the whole
 * program, or to stdout and stderr while that sink has no write function. A format is walked from
 * left to right: literal stretches are copied as they are, and each directive is cut out, matched
 * with its argument and passed to snprintf. Arguments of %s go through the escaping step first;
 * literal text does not. Replacing the sink affects every message sent afterwards.
 */
#include "fieldio/messages.h"

#include <charconv>
#include <climits>
#include <cstdio>
#include <cstring>

namespace zeb {

namespace {

message_sink sink_in_use;

bool is_control(unsigned char c) { return c < 0x20 || c == 0x7f; }

// One printf directive ("%-8.3lf") and the argument it takes, formatted by
// vsnprintf's own rules; only %s is formatted here, to escape it.
struct directive {
    char text[24];
    std::size_t length = 0;
    char conversion = 0;
    int longs = 0;      // 'l' count
    bool size = false;  // 'z'
    bool star_width = false, star_precision = false;
};

const char* parse_directive(const char* p, directive& d) {
    d.text[d.length++] = *p++;  // '%'
    // Length stops at 22 of the 24 bytes, so the terminator written at the end has room.
    auto take = [&](char c) {
        if (d.length + 2 < sizeof d.text) d.text[d.length++] = c;
    };
    while (*p != '\0' && std::strchr("-+ #0", *p) != nullptr) take(*p++);
    if (*p == '*') {
        d.star_width = true;
        take(*p++);
    }
    while (*p >= '0' && *p <= '9') take(*p++);
    if (*p == '.') {
        take(*p++);
        if (*p == '*') {
            d.star_precision = true;
            take(*p++);
        }
        while (*p >= '0' && *p <= '9') take(*p++);
    }
    // An 'h' is kept in the text but not recorded: a short or char argument reaches a variadic
    // function as int, so it is fetched as one.
    for (; *p == 'l' || *p == 'h' || *p == 'z'; ++p) {
        if (*p == 'l') ++d.longs;
        if (*p == 'z') d.size = true;
        take(*p);
    }
    // A format that ends inside a directive, such as "50%", leaves conversion at 0 and the text
    // without a terminator; append_directive then copies it out by its length.
    if (*p == '\0') return p;
    d.conversion = *p;
    take(*p++);
    d.text[d.length] = '\0';
    return p;
}

template <typename... Values>
void append_formatted(std::string& out, const char* text, Values... values) {
    char buffer[256];
    // snprintf returns the length the whole text needs, even when it was cut. 255 characters still
    // fit beside the terminator; from 256 on, the text is formatted a second time, straight into
    // the string.
    const int n = std::snprintf(buffer, sizeof buffer, text, values...);
    if (n <= 0) return;
    if (static_cast<std::size_t>(n) < sizeof buffer) {
        out.append(buffer, static_cast<std::size_t>(n));
        return;
    }
    const std::size_t at = out.size();
    // The extra byte is for the terminator snprintf writes; the last resize takes it off again.
    out.resize(at + static_cast<std::size_t>(n) + 1);
    std::snprintf(out.data() + at, static_cast<std::size_t>(n) + 1, text, values...);
    out.resize(at + static_cast<std::size_t>(n));
}

// The directive's own width and precision arguments come first, as
// printf takes them.
template <typename Value>
void append_formatted(std::string& out, const char* text, int width, int precision, int stars, Value value) {
    // Exactly as many int arguments must be passed as the text has stars. For "%.*f" with 2 and
    // 3.14159, width is still INT_MIN, so the one star receives the precision, 2.
    if (stars == 2)
        append_formatted(out, text, width, precision, value);
    else if (stars == 1)
        append_formatted(out, text, width != INT_MIN ? width : precision, value);
    else
        append_formatted(out, text, value);
}

// The list is taken by reference so that each directive goes on where the one before stopped
// reading.
void append_directive(std::string& out, const directive& d, std::va_list& args) {
    int width = INT_MIN, precision = INT_MIN, stars = 0;
    if (d.star_width) width = va_arg(args, int), ++stars;
    if (d.star_precision) precision = va_arg(args, int), ++stars;
    switch (d.conversion) {
        case 's': {
            const char* text = va_arg(args, const char*);
            // Width and precision apply to the escaped text: a lone ESC becomes the four
            // characters \x1b, so "%6s" adds two blanks. The argument is read up to its NUL even
            // where a precision cuts the output shorter.
            const std::string shown = printable(text != nullptr ? text : "(null)");
            append_formatted(out, d.text, width, precision, stars, shown.c_str());
            return;
        }
        case 'd':
        case 'i':
        case 'c':
            if (d.size)
                append_formatted(out, d.text, width, precision, stars, va_arg(args, long));
            else if (d.longs == 2)
                append_formatted(out, d.text, width, precision, stars, va_arg(args, long long));
            else if (d.longs == 1)
                append_formatted(out, d.text, width, precision, stars, va_arg(args, long));
            else
                append_formatted(out, d.text, width, precision, stars, va_arg(args, int));
            return;
        case 'u':
        case 'x':
        case 'X':
        case 'o':
            if (d.size)
                append_formatted(out, d.text, width, precision, stars, va_arg(args, std::size_t));
            else if (d.longs == 2)
                append_formatted(out, d.text, width, precision, stars, va_arg(args, unsigned long long));
            else if (d.longs == 1)
                append_formatted(out, d.text, width, precision, stars, va_arg(args, unsigned long));
            else
                append_formatted(out, d.text, width, precision, stars, va_arg(args, unsigned));
            return;
        case 'e':
        case 'E':
        case 'f':
        case 'F':
        case 'g':
        case 'G':
        case 'a':
        case 'A':
            append_formatted(out, d.text, width, precision, stars, va_arg(args, double));
            return;
        case 'p':
            append_formatted(out, d.text, width, precision, stars, va_arg(args, void*));
            return;
        case '%':
            out += '%';
            return;
        default:
            // An unknown conversion, %n among them, is shown as text and no value is fetched for
            // it.
            out.append(d.text, d.length);
            return;
    }
}

}  // namespace

void write_to_standard_streams(line_kind kind, std::string_view text) {
    if (kind == line_kind::error) {
        // What was printed before the error stands before it.
        std::fflush(stdout);
        std::fwrite(text.data(), 1, text.size(), stderr);
    } else {
        std::fwrite(text.data(), 1, text.size(), stdout);
    }
}

// The sink is held by value, and its context is handed back on each write, so whatever the context
// refers to must stay valid while the sink is installed.
void set_message_sink(message_sink sink) { sink_in_use = sink; }
message_sink current_message_sink() { return sink_in_use; }

// The length of the well-formed UTF-8 sequence at text[i], or 0.
std::size_t utf8_length(std::string_view text, std::size_t i) {
    const auto c = static_cast<unsigned char>(text[i]);
    // ASCII gives 0 as well, which sends it down the single-byte path of printable. 0xc0 and 0xc1
    // could only begin overlong forms, and leads above 0xf4 would pass U+10FFFF.
    const std::size_t n = c >= 0xc2 && c <= 0xdf ? 2 : c >= 0xe0 && c <= 0xef ? 3 : c >= 0xf0 && c <= 0xf4 ? 4 : 0;
    if (n == 0 || i + n > text.size()) return 0;
    for (std::size_t k = 1; k < n; ++k)
        if ((static_cast<unsigned char>(text[i + k]) & 0xc0) != 0x80) return 0;
    return n;
}

std::string printable(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    const auto escape = [&](unsigned value) {
        char escaped[8];
        std::snprintf(escaped, sizeof escaped, "\\x%02x", value);
        out += escaped;
    };
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (const std::size_t n = utf8_length(text, i)) {
            // C1 controls in UTF-8 (U+0080..U+009F) act on terminals too.
            const auto second = static_cast<unsigned char>(text[i + 1]);
            // After 0xc2 the second byte equals the code point, so the pair c2 9b comes out as
            // \x9b.
            if (c == 0xc2 && second <= 0x9f)
                escape(second);
            else
                out.append(text.substr(i, n));
            // The loop's own ++i steps over the last byte of the sequence.
            i += n - 1;
            continue;
        }
        // A lone byte of 0x80..0x9f is a C1 control to a terminal that
        // reads bytes as Latin-1 (0x9b begins an escape sequence there).
        if (is_control(c) || (c >= 0x80 && c <= 0x9f))
            escape(c);
        else
            out += static_cast<char>(c);
    }
    return out;
}

std::string format_message_v(const char* format, std::va_list args) {
    std::string out;
    std::va_list copy;
    // The copy leaves the caller's list to the caller. It is also a true va_list object, which
    // append_directive's reference needs: where va_list is an array type, the parameter itself is
    // only a pointer.
    va_copy(copy, args);
    for (const char* p = format; *p != '\0';) {
        if (*p != '%') {
            const char* next = std::strchr(p, '%');
            const std::size_t n = next != nullptr ? static_cast<std::size_t>(next - p) : std::strlen(p);
            out.append(p, n);
            p += n;
            continue;
        }
        // A new directive each time round, since parse_directive counts up from the initial
        // values.
        directive d;
        p = parse_directive(p, d);
        append_directive(out, d, copy);
    }
    va_end(copy);
    return out;
}

std::string format_message(const char* format, ...) {
    std::va_list args;
    va_start(args, format);
    std::string text = format_message_v(format, args);
    va_end(args);
    return text;
}

// The view is only good for the duration of the call when it comes from say_v, whose string is a
// temporary; a sink that keeps lines must copy them.
void say_text(line_kind kind, std::string_view text) {
    if (sink_in_use.write != nullptr)
        sink_in_use.write(sink_in_use.context, kind, text);
    else
        write_to_standard_streams(kind, text);
}

void say_v(line_kind kind, const char* format, std::va_list args) { say_text(kind, format_message_v(format, args)); }

void say(line_kind kind, const char* format, ...) {
    std::va_list args;
    va_start(args, format);
    say_v(kind, format, args);
    va_end(args);
}

std::string shortest_text(float value) {
    char buffer[64];
    // Without a precision, to_chars picks the fewest digits that read back exactly, whatever the
    // locale. As a float, 0.1f gives "0.1"; widened to double first, it would give
    // "0.10000000149011612".
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, result.ptr);
}

std::string shortest_text(double value) {
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    // to_chars writes no terminator, so the end of the text comes from result.ptr.
    return std::string(buffer, result.ptr);
}

}  // namespace zeb
