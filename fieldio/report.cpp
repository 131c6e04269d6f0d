#include "fieldio/report.h"

#include <cerrno>
#include <cmath>
#include <new>
#include <stdexcept>
#include <cstdarg>
#include <cstring>
#include <sys/stat.h>

void fatal(int status) { throw fatal_error{status}; }

void fail_with_errno(const char* text) {
    const int err = errno;
    std::fprintf(stderr, "%s: %s\n", text, std::strerror(err));
    fatal(1);
}

void fail(const char* format, ...) {
    std::va_list args;
    va_start(args, format);
    std::vfprintf(stderr, format, args);
    va_end(args);
    fatal(1);
}

file_ptr create_output(const char* name, const char* mode) {
    file_ptr file = open_file(name, mode);
    if (!file) fail_with_errno("Could not open output file ");
    return file;
}

void finish_output(file_ptr& file) {
    FILE* f = file.release();
    // errno is only meaningful right after the call that failed, so each
    // step is tested on its own.
    if (std::fflush(f) != 0) {
        const int err = errno;
        std::fclose(f);
        errno = err;
        fail_with_errno("Could not write output file ");
    }
    if (std::ferror(f)) {
        std::fclose(f);
        if (errno == 0) errno = EIO;
        fail_with_errno("Could not write output file ");
    }
    if (std::fclose(f) != 0) fail_with_errno("Could not write output file ");
}

std::uint64_t bytes_left(FILE* file) {
    struct stat st {};
    if (fstat(fileno(file), &st) != 0 || !S_ISREG(st.st_mode)) return UINT64_MAX;
    const long pos = std::ftell(file);
    if (pos < 0 || static_cast<std::uint64_t>(pos) > static_cast<std::uint64_t>(st.st_size)) return UINT64_MAX;
    return static_cast<std::uint64_t>(st.st_size) - static_cast<std::uint64_t>(pos);
}

std::int32_t truncate_to_i32(double value) {
    if (std::isnan(value)) return 0;
    if (value >= 2147483648.0) return INT32_MAX;
    if (value <= -2147483649.0) return INT32_MIN;
    return static_cast<std::int32_t>(value);
}

std::int64_t truncate_to_i64(double value) {
    if (std::isnan(value)) return 0;
    if (value >= 9223372036854775808.0) return INT64_MAX;
    if (value < -9223372036854775808.0) return INT64_MIN;
    return static_cast<std::int64_t>(value);
}

void fail_heightfield_allocation(std::uint64_t samples) {
    // samples * 4 can pass 2^64 for two 32-bit sizes, so the count is
    // printed from a 128-bit product.
    __extension__ typedef unsigned __int128 uint128;
    uint128 bytes = static_cast<uint128>(samples) * 4u;
    char digits[48];
    char* p = digits + sizeof digits;
    *--p = '\0';
    do {
        *--p = static_cast<char>('0' + static_cast<int>(bytes % 10));
        bytes /= 10;
    } while (bytes != 0);
    fail("Could not allocate memory for heightfield (%s bytes)\n", p);
}

void allocate_heightfield(std::vector<float>& field, std::uint64_t samples) {
    try {
        if (samples > field.max_size() || samples > max_heightfield_samples) throw std::bad_alloc();
        field.resize(static_cast<std::size_t>(samples));
    } catch (const std::bad_alloc&) {
        fail_heightfield_allocation(samples);
    } catch (const std::length_error&) {
        fail_heightfield_allocation(samples);
    }
}
