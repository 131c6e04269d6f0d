// Matlab Level 4 MAT files: a 20-byte header of five little-endian int32
// (type, rows, columns, imaginary flag, name length), the name with its zero
// byte, then rows * columns values in column order. Matrix rows are
// heightfield rows, so value k is sample (x = k / rows, y = k % rows).
// Values are kept as stored, never scaled.
//
// The type number is read by its decimal digits: thousands = number format
// (0, IEEE little-endian), tens = precision (0 double, 1 single), units =
// matrix kind (0, full). The hundreds digit and anything above the thousands
// are not looked at; an imaginary part is left unread.
//
// Failures are reported as the message (which ends in its own line break),
// ": " and the system's text for the current error number.
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "fieldio/fieldio.h"
#include "fieldio/report.h"

namespace zeb {

namespace {

std::int32_t get_i32(const unsigned char* p) {
    return static_cast<std::int32_t>(p[0] | p[1] << 8 | p[2] << 16 | static_cast<std::uint32_t>(p[3]) << 24);
}

void put_i32(unsigned char* p, std::int32_t value) {
    const auto v = static_cast<std::uint32_t>(value);
    for (int i = 0; i < 4; ++i) p[i] = static_cast<unsigned char>(v >> (8 * i));
}

bool type_supported(std::int32_t type) {
    // Truncating division: the remainder takes the sign of the type, so -10
    // has a tens digit of -1, which as an unsigned number is far above 1.
    return (type % 10000) / 1000 == 0 && static_cast<unsigned>((type % 100) / 10) <= 1 && type % 10 == 0;
}

void skip_bytes(FILE* file, std::int32_t count) {
    // The name is of no use here; only its length matters.
    unsigned char discard[256];
    std::size_t left = static_cast<std::size_t>(count);
    while (left > 0) {
        const std::size_t got = std::fread(discard, 1, std::min(left, sizeof discard), file);
        if (got == 0) return;
        left -= got;
    }
}

float decode_value(const unsigned char* p, bool single) {
    if (single) {
        float value;
        std::memcpy(&value, p, 4);
        return value;
    }
    double value;
    std::memcpy(&value, p, 8);
    return static_cast<float>(value);
}

}  // namespace

bool mat_header_supported(const unsigned char* head, std::size_t size) {
    return size >= 20 && type_supported(get_i32(head));
}

std::optional<std::uint64_t> mat_claimed_bytes(const unsigned char* head, std::size_t size) {
    constexpr std::uint64_t header_bytes = 20;
    if (size < header_bytes) return std::nullopt;
    const std::int32_t type = get_i32(head), rows = get_i32(head + 4), columns = get_i32(head + 8);
    const std::int32_t imaginary = get_i32(head + 12), name_length = get_i32(head + 16);
    // A header the reader refuses needs nothing past itself.
    if (!type_supported(type) || rows < 0 || columns < 0 || name_length < 0) return header_bytes;
    const std::uint64_t value_size = (type % 100) / 10 == 1 ? 4 : 8;
    const std::uint64_t values = static_cast<std::uint64_t>(rows) * static_cast<std::uint64_t>(columns);
    return header_bytes + static_cast<std::uint64_t>(name_length) + values * value_size * (imaginary != 0 ? 2 : 1);
}

int read_mat_from(FILE* file, heightfield& field, std::uint32_t& xsize, std::uint32_t& ysize, const char* name) {
    zeb::say(zeb::line_kind::report, "Opening matlab file %s...\n", name);

    unsigned char header[20];
    if (std::fread(header, 1, sizeof header, file) != sizeof header)
        fail_short_read(file, "Problem reading matlab file header.\n", "the file ends inside the 20-byte header");
    const std::int32_t type = get_i32(header);
    const std::int32_t rows = get_i32(header + 4);
    const std::int32_t columns = get_i32(header + 8);
    const std::int32_t name_length = get_i32(header + 16);
    if (!type_supported(type))
        fail_with_reason("Unsupported file format type\n",
                         "type " + std::to_string(type) + " is not a Level 4 matrix of doubles or singles");
    if (rows < 0 || columns < 0)
        fail_with_reason(
            "Negative matrix size in matlab file header.\n",
            "the header claims " + std::to_string(rows) + " rows and " + std::to_string(columns) + " columns");
    if (name_length < 0)
        fail_with_reason("Negative name length in matlab file header.\n",
                         "the header claims a name of " + std::to_string(name_length) + " bytes");
    skip_bytes(file, name_length);
    xsize = static_cast<std::uint32_t>(columns);
    ysize = static_cast<std::uint32_t>(rows);

    const bool single = (type % 100) / 10 == 1;
    const std::size_t value_size = single ? 4 : 8;
    const std::uint64_t samples = static_cast<std::uint64_t>(rows) * static_cast<std::uint64_t>(columns);
    // A header may claim far more values than the file holds; that is found
    // out before the memory for them is committed.
    if (samples > bytes_left(file) / value_size)
        fail_with_reason("Trouble reading data from file.\n", "the file holds fewer values than its header claims");
    if (!allocate_samples(field, samples)) {
        errno = ENOMEM;
        fail_with_errno("Could not allocate memory for input array.\n");
    }

    // A matrix of zero rows may still claim two billion empty columns.
    if (samples == 0) return 0;
    std::vector<unsigned char> column(value_size * static_cast<std::size_t>(rows));
    for (std::uint32_t x = 0; x < xsize; ++x) {
        if (std::fread(column.data(), 1, column.size(), file) != column.size())
            fail_short_read(file, "Trouble reading data from file.\n",
                            "the file holds fewer values than its header claims");
        for (std::uint32_t y = 0; y < ysize; ++y)
            field[static_cast<std::size_t>(y) * xsize + x] = decode_value(&column[y * value_size], single);
    }
    return 0;
}

static int read_mat_unguarded(heightfield& field, std::uint32_t& xsize, std::uint32_t& ysize, const char* name) {
    input_stream file = open_input(name);
    if (!file) fail_with_errno("could not open file.\n");
    return read_mat_from(file.get(), field, xsize, ysize, name);
}

static int write_mat_unguarded(const heightfield& field, std::uint32_t xsize, std::uint32_t ysize, const char* name,
                               const char* matrix_name) {
    if (xsize > INT32_MAX || ysize > INT32_MAX)
        fail("Cannot write %s: a MAT matrix holds at most 2147483647 rows and columns.\n", name);
    output_file file = open_output(name, "wb");
    if (!file) fail_with_errno("Error opening file.\n");

    const std::size_t name_bytes = std::strlen(matrix_name) + 1;
    unsigned char header[20];
    put_i32(header, 10);  // little-endian IEEE, single precision, full matrix
    put_i32(header + 4, static_cast<std::int32_t>(ysize));
    put_i32(header + 8, static_cast<std::int32_t>(xsize));
    put_i32(header + 12, 0);
    put_i32(header + 16, static_cast<std::int32_t>(name_bytes));
    if (std::fwrite(header, 1, sizeof header, file.get()) != sizeof header ||
        std::fwrite(matrix_name, 1, name_bytes, file.get()) != name_bytes)
        fail_with_errno("Error writing file.\n");

    for (std::uint32_t x = 0; x < xsize; ++x)
        for (std::uint32_t y = 0; y < ysize; ++y)
            if (std::fwrite(&field[static_cast<std::size_t>(y) * xsize + x], 4, 1, file.get()) != 1)
                fail_with_errno("Trouble writing data to file.\n");

    finish_output(file, "Error closing file.\n");
    return 0;
}

// The public entry points: a failure inside comes back as the status.
int read_mat(heightfield& field, std::uint32_t& xsize, std::uint32_t& ysize, const char* name) {
    return guarded([&] { return read_mat_unguarded(field, xsize, ysize, name); });
}

int write_mat(const heightfield& field, std::uint32_t xsize, std::uint32_t ysize, const char* name,
              const char* matrix_name) {
    return guarded([&] { return write_mat_unguarded(field, xsize, ysize, name, matrix_name); });
}

}  // namespace zeb
