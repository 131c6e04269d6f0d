// PGM grey maps: "P2" (samples as decimal text) and "P5" (samples as bytes,
// or as two bytes most significant first when maxval is above 255).
//
// Header as this reader takes it: signature, any number of comment lines
// (only before the width), width, height, maxval, then exactly one white-space
// character before the raster. Missing samples are left 0 and reported on
// standard output; samples after width * height are not read.
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

#include "fieldio/fieldio.h"
#include "fieldio/report.h"
#include "fieldio/formats.h"

namespace zeb {

namespace {

// Buffered byte source over a stdio stream: the P2 raster of a large field
// is tens of megabytes of tokens, and getc per byte would dominate.
struct byte_reader {
    FILE* file;
    unsigned char buffer[1 << 16];
    std::size_t position = 0;
    std::size_t length = 0;

    explicit byte_reader(FILE* f) : file(f) {}

    bool refill() {
        position = 0;
        length = std::fread(buffer, 1, sizeof buffer, file);
        return length != 0;
    }
    // Next byte, or -1 at the end of the file.
    int get() {
        if (position == length && !refill()) return -1;
        return buffer[position++];
    }
    int peek() {
        if (position == length && !refill()) return -1;
        return buffer[position];
    }
};

bool is_white(int c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

// Reads the next white-space-delimited token, leaving the white space that
// ends it unread. False at the end of the file before any token character.
bool read_token(byte_reader& in, std::string& token) {
    token.clear();
    int c = in.get();
    while (is_white(c)) c = in.get();
    if (c < 0) return false;
    while (c >= 0 && !is_white(c)) {
        token.push_back(static_cast<char>(c));
        c = in.peek();
        if (c < 0 || is_white(c)) break;
        in.get();
    }
    return true;
}

void skip_line(byte_reader& in) {
    int c = in.get();
    while (c >= 0 && c != '\n') c = in.get();
}

[[noreturn]] void bad_header(const char* name, const char* what) { fail("%s: bad PGM header: %s\n", name, what); }

// Width and height convert like strtol in base 10: leading blanks and a sign
// allowed, conversion stops at the first non-digit, no digits give 0.
std::uint32_t parse_size(const std::string& token, const char* name, const char* what) {
    errno = 0;
    const long long value = std::strtoll(token.c_str(), nullptr, 10);
    if (value < 0) bad_header(name, (std::string("negative ") + what).c_str());
    if (errno == ERANGE || value > static_cast<long long>(UINT32_MAX))
        bad_header(name, (std::string(what) + " too large").c_str());
    return static_cast<std::uint32_t>(value);
}

double read_maxval(byte_reader& in, std::string& token, const char* name) {
    if (!read_token(in, token)) bad_header(name, "file ends before the maxval");
    char* end = nullptr;
    const double maxval = std::strtod(token.c_str(), &end);
    if (end == token.c_str() || !(maxval > 0) || std::isinf(maxval))
        bad_header(name, "maxval is not a positive number");
    return maxval;
}

// Reads the next P2 sample token and converts it as strtod would, storing
// the value in *value; false at the end of the file.
//
// Plain decimal integers of up to 18 digits with an optional leading '-',
// nearly every token in practice, are converted here straight from the
// buffer: an integer below 2^63 rounds to the same double as strtod's
// correctly rounded result. Everything else (a '+', points, exponents,
// "inf", "nan", hexadecimal, trailing junk, a token split across buffer
// refills) takes the general path through strtod.
bool read_sample(byte_reader& in, std::string& token, double* value) {
    while (in.position < in.length && is_white(in.buffer[in.position])) ++in.position;
    const unsigned char* p = in.buffer + in.position;
    const unsigned char* end = in.buffer + in.length;
    const bool negative = p < end && *p == '-';
    const unsigned char* digits = p + negative;
    const unsigned char* q = digits;
    std::uint64_t n = 0;
    while (q < end && *q >= '0' && *q <= '9' && q - digits < 18) n = n * 10 + static_cast<unsigned>(*q++ - '0');
    if (q > digits && q < end && is_white(*q)) {
        in.position = static_cast<std::size_t>(q - in.buffer);
        const double magnitude = static_cast<double>(n);
        *value = negative ? -magnitude : magnitude;
        return true;
    }
    if (!read_token(in, token)) return false;
    *value = std::strtod(token.c_str(), nullptr);
    return true;
}

// One-byte P5 samples, up to `expected` of them, straight from the buffer.
// A byte has 256 values, so the 256 conversions (value / maxval in double,
// rounded to float) are done once.
void read_byte_samples(byte_reader& in, heightfield& field, std::uint64_t expected, double maxval) {
    float sample_of[256];
    for (int v = 0; v < 256; ++v) sample_of[v] = static_cast<float>(v / maxval);
    while (field.size() < expected && (in.position < in.length || in.refill())) {
        const std::uint64_t wanted = expected - field.size();
        const std::size_t available = in.length - in.position;
        const std::size_t take = wanted < available ? static_cast<std::size_t>(wanted) : available;
        const unsigned char* bytes = in.buffer + in.position;
        for (std::size_t i = 0; i < take; ++i) field.push_back(sample_of[bytes[i]]);
        in.position += take;
    }
}

// The most samples a file of `bytes` bytes can hold, at the fewest bytes a
// sample takes; UINT64_MAX where the length is not known.
std::uint64_t samples_possible(std::uint64_t bytes, unsigned min_bytes_per_sample) {
    return bytes == UINT64_MAX ? UINT64_MAX : bytes / min_bytes_per_sample + 1;
}

// Reserves room for the samples the file can actually hold, so that a header
// claiming a huge raster does not commit memory before the end is found.
void reserve_for_file(heightfield& field, std::uint64_t expected, std::uint64_t file_bytes,
                      unsigned min_bytes_per_sample) {
    const std::uint64_t possible = samples_possible(file_bytes, min_bytes_per_sample);
    const std::uint64_t count = expected < possible ? expected : possible;
    if (!reserve_samples(field, count)) fail_heightfield_allocation(expected);
}

// A PGM cut short keeps its missing samples as zeros, with a warning; one
// whose bytes could never hold a thousandth of what its header claims is
// no cut file, and its claim is refused before memory is committed to it.
constexpr std::uint64_t claims_always_taken = std::uint64_t{1} << 20;
constexpr std::uint64_t most_missing_share = 1000;

}  // namespace

std::optional<std::uint64_t> pgm_claimed_bytes(const unsigned char* head, std::size_t size) {
    // P5 only: a P2 raster's length is not known from its header.
    if (size < 2 || head[0] != 'P' || head[1] != '5') return std::nullopt;
    std::size_t at = 2;
    const auto white = [&](std::size_t i) { return i < size && is_white(head[i]); };
    std::uint64_t numbers[2] = {};
    for (int n = 0; n < 3; ++n) {
        while (white(at)) ++at;
        while (n == 0 && at < size && head[at] == '#') {
            while (at < size && head[at] != '\n') ++at;
            while (white(at)) ++at;
        }
        const std::size_t start = at;
        while (at < size && !is_white(head[at])) ++at;
        if (at >= size) return std::nullopt;  // the header goes on past what was read
        if (n == 2) {
            const std::string text(reinterpret_cast<const char*>(head) + start, at - start);
            const double maxval = std::strtod(text.c_str(), nullptr);
            const std::uint64_t per_sample = maxval > 255 ? 2 : 1;
            const std::uint64_t samples = numbers[0] * numbers[1];
            return at + 1 + samples * per_sample;  // the sizes are below 2^32 each: no overflow
        }
        std::uint64_t value = 0;
        for (std::size_t i = start; i < at; ++i) {
            if (head[i] < '0' || head[i] > '9' || value > UINT32_MAX) return std::nullopt;
            value = value * 10 + (head[i] - '0');
        }
        if (value > UINT32_MAX) return std::nullopt;
        numbers[n] = value;
    }
    return std::nullopt;
}

void read_pgm(FILE* file, bool binary, heightfield& field, std::uint32_t& xsize, std::uint32_t& ysize,
              const char* name) {
    const std::uint64_t file_bytes = bytes_left(file);
    byte_reader in(file);
    std::string token;

    if (!read_token(in, token)) bad_header(name, "file ends before the width");
    while (token[0] == '#') {
        skip_line(in);
        if (!read_token(in, token)) bad_header(name, "file ends before the width");
    }
    const std::uint32_t w = parse_size(token, name, "width");
    if (!read_token(in, token)) bad_header(name, "file ends before the height");
    const std::uint32_t h = parse_size(token, name, "height");
    const double maxval = read_maxval(in, token, name);
    if (in.get() < 0) bad_header(name, "file ends before the raster");

    const std::uint64_t expected = static_cast<std::uint64_t>(w) * h;
    const std::uint64_t possible =
        file_bytes == UINT64_MAX ? UINT64_MAX : file_bytes / (binary && maxval <= 255 ? 1 : 2);
    if (expected > claims_always_taken && possible < expected / most_missing_share)
        fail(
            "%s: the PGM header claims %llu samples, and the file can hold at most %llu of them: it is not a cut "
            "file but a false claim\n",
            name, static_cast<unsigned long long>(expected), static_cast<unsigned long long>(possible));
    if (expected > field.max_size()) fail_heightfield_allocation(expected);
    field.clear();

    if (binary && maxval <= 255) {
        reserve_for_file(field, expected, file_bytes, 1);
        read_byte_samples(in, field, expected, maxval);
    } else if (binary) {
        reserve_for_file(field, expected, file_bytes, 2);
        while (field.size() < expected) {
            const int high = in.get();
            if (high < 0) break;
            const int low = in.get();
            if (low < 0) break;
            field.push_back(static_cast<float>((high * 256 + low) / maxval));
        }
    } else {
        reserve_for_file(field, expected, file_bytes, 2);
        double value = 0;
        while (field.size() < expected && read_sample(in, token, &value)) {
            const float sample = static_cast<float>(value);
            field.push_back(static_cast<float>(sample / maxval));
        }
    }

    const std::uint64_t stored = field.size();
    allocate_heightfield(field, expected);
    xsize = w;
    ysize = h;
    zeb::say(zeb::line_kind::report, "%lu elements read.\n", static_cast<unsigned long>(stored));
    if (stored < expected)
        zeb::say(zeb::line_kind::report_warning, "Warning: %lu points missing.\n",
                 static_cast<unsigned long>(expected - stored));
}

// Both writers expect samples in [0, 1]. Others are not clamped: the ASCII
// writer writes the whole truncated number, the binary writer its low eight
// bits. Products beyond the integer range saturate and NaN writes 0 (see
// truncate_to_i32 and truncate_to_i64).

static int write_pgm_ascii_unguarded(const heightfield& field, std::uint32_t xsize, std::uint32_t ysize,
                                     const char* name) {
    output_file file = create_output(name, "w");
    FILE* f = file.get();
    std::fprintf(f, "P2\n%d %d\n%d\n", static_cast<int>(xsize), static_cast<int>(ysize), 255);
    clamped_levels level{255.0, 255};
    std::size_t i = 0;
    for (std::uint32_t y = 0; y < ysize; ++y) {
        for (std::uint32_t x = 0; x < xsize; ++x, ++i)
            std::fprintf(f, "%d ", static_cast<int>(level(static_cast<double>(field[i]))));
        std::fputc('\n', f);
    }
    finish_output(file);
    warn_clamped(name, level);
    return 0;
}

static int write_pgm_binary_unguarded(const heightfield& field, std::uint32_t xsize, std::uint32_t ysize,
                                      const char* name) {
    output_file file = create_output(name, "wb");
    FILE* f = file.get();
    std::fprintf(f, "P5\n%d %d\n%d\n", static_cast<int>(xsize), static_cast<int>(ysize), 255);
    clamped_levels level{255.0, 255};
    const std::size_t count = static_cast<std::size_t>(xsize) * ysize;
    for (std::size_t i = 0; i < count; ++i)
        std::fputc(static_cast<unsigned char>(level(static_cast<double>(field[i]))), f);
    finish_output(file);
    warn_clamped(name, level);
    return 0;
}

// The public entry points: a failure inside comes back as the status.
int write_pgm_ascii(const heightfield& field, std::uint32_t xsize, std::uint32_t ysize, const char* name) {
    return guarded([&] { return write_pgm_ascii_unguarded(field, xsize, ysize, name); });
}

int write_pgm_binary(const heightfield& field, std::uint32_t xsize, std::uint32_t ysize, const char* name) {
    return guarded([&] { return write_pgm_binary_unguarded(field, xsize, ysize, name); });
}

}  // namespace zeb
