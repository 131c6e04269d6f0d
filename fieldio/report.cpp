#include "fieldio/report.h"

#include <cerrno>
#include <cmath>
#include <cstdint>
#include <new>
#include <stdexcept>
#include <cstdarg>
#include <cstring>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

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

namespace {

// The folder part of a path, for the temporary file beside it.
std::string folder_of(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string base_of(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Names of open descriptors (/dev/stdout, /dev/fd/3, /proc/self/fd/1): the
// descriptor is written, whatever file lies behind it, so that a shell's
// redirection gets the bytes.
bool names_a_descriptor(const char* name) {
    for (const char* prefix : {"/dev/std", "/dev/fd/", "/proc/self/fd/"})
        if (std::strncmp(name, prefix, std::strlen(prefix)) == 0) return true;
    return false;
}

unsigned new_file_permissions() {
    const mode_t mask = umask(0);
    umask(mask);
    return 0666u & ~static_cast<unsigned>(mask);
}

}  // namespace

output_file::output_file(output_file&& other) noexcept
    : file(std::move(other.file)), temporary(std::move(other.temporary)), target(std::move(other.target)),
      permissions(other.permissions) {
    other.temporary.clear();
}

output_file::~output_file() {
    if (temporary.empty()) return;
    file.reset();
    std::remove(temporary.c_str());
}

output_file open_output(const char* name, const char* mode) {
    output_file out;
    std::string target = name;
    struct stat st {};
    const bool exists = stat(name, &st) == 0;
    bool direct = (exists && !S_ISREG(st.st_mode)) || names_a_descriptor(name);
    struct stat link {};
    if (lstat(name, &link) == 0 && S_ISLNK(link.st_mode)) {
        // The link's target is replaced, never the link itself; a link to
        // nothing yet is written through, as fopen would.
        char* resolved = realpath(name, nullptr);
        if (resolved == nullptr) {
            direct = true;
        } else {
            target = resolved;
            std::free(resolved);
        }
    }
    if (direct) {
        out.file = open_file(name, mode);
        return out;
    }
    // An existing file that may not be written stays refused, as a plain
    // open would refuse it.
    if (exists && access(target.c_str(), W_OK) != 0) return out;

    std::string temporary = folder_of(target) + "/." + base_of(target) + ".zeb-XXXXXX";
    const int descriptor = mkstemp(temporary.data());
    if (descriptor < 0) return out;
    out.file = file_ptr(fdopen(descriptor, mode));
    if (!out.file) {
        const int err = errno;
        close(descriptor);
        std::remove(temporary.c_str());
        errno = err;
        return out;
    }
    out.temporary = std::move(temporary);
    out.target = std::move(target);
    out.permissions = exists ? static_cast<unsigned>(st.st_mode & 07777) : new_file_permissions();
    return out;
}

output_file create_output(const char* name, const char* mode) {
    output_file out = open_output(name, mode);
    if (!out) fail_with_errno("Could not open output file ");
    return out;
}

void finish_output(output_file& out, const char* failure_text) {
    FILE* f = out.file.release();
    // errno is only meaningful right after the call that failed, so each
    // step is tested on its own. The temporary file goes with `out`.
    if (std::fflush(f) != 0) {
        const int err = errno;
        std::fclose(f);
        errno = err;
        fail_with_errno(failure_text);
    }
    if (std::ferror(f)) {
        std::fclose(f);
        if (errno == 0) errno = EIO;
        fail_with_errno(failure_text);
    }
    if (!out.temporary.empty() && fchmod(fileno(f), static_cast<mode_t>(out.permissions)) != 0) {
        const int err = errno;
        std::fclose(f);
        errno = err;
        fail_with_errno(failure_text);
    }
    if (std::fclose(f) != 0) fail_with_errno(failure_text);
    if (out.temporary.empty()) return;
    if (std::rename(out.temporary.c_str(), out.target.c_str()) != 0) fail_with_errno(failure_text);
    out.temporary.clear();
}

bool same_file(const char* first, const char* second) {
    struct stat a {}, b {};
    return stat(first, &a) == 0 && stat(second, &b) == 0 && a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

input_stream open_input(const char* name) {
    input_stream in;
    in.file = open_file(name, "rb");
    if (!in.file) return in;
    struct stat st {};
    if (fstat(fileno(in.get()), &st) == 0 && S_ISREG(st.st_mode)) return in;
    char chunk[1 << 16];
    for (std::size_t got; (got = std::fread(chunk, 1, sizeof chunk, in.get())) > 0;) in.bytes.insert(in.bytes.end(), chunk, chunk + got);
    const bool failed = std::ferror(in.get()) != 0;
    const int err = errno;
    in.file.reset();
    if (failed) {
        errno = err;
        return in;
    }
    // fmemopen wants at least one byte of buffer; an empty stream reads as
    // empty all the same.
    const std::size_t size = in.bytes.size();
    if (size == 0) in.bytes.push_back('\0');
    in.file = file_ptr(fmemopen(in.bytes.data(), size == 0 ? 1 : size, "rb"));
    if (in.file && size == 0) std::fgetc(in.get());  // at the end at once
    return in;
}

std::uint64_t bytes_left(FILE* file) {
    struct stat st {};
    if (fileno(file) < 0) {
        // A stream in memory: its end found by seeking.
        const long position = std::ftell(file);
        if (position < 0 || std::fseek(file, 0, SEEK_END) != 0) return UINT64_MAX;
        const long end = std::ftell(file);
        std::fseek(file, position, SEEK_SET);
        return end >= position ? static_cast<std::uint64_t>(end - position) : UINT64_MAX;
    }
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

namespace {

// Fresh memory costs a page fault for each page first touched; asking the
// kernel to map a whole reserved range at once costs about half as much
// (1.8 ms against 3.5 ms for the 4 MiB of a 1024 x 1024 field here). The
// request needs Linux 5.14; where it fails, the pages come one by one as
// before.
void map_in_advance(const void* start, std::size_t bytes) {
#ifdef MADV_POPULATE_WRITE
    const auto page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
    const auto begin = reinterpret_cast<std::uintptr_t>(start);
    const std::uintptr_t first = (begin + page - 1) & ~(page - 1), last = (begin + bytes) & ~(page - 1);
    if (last > first) (void)madvise(reinterpret_cast<void*>(first), last - first, MADV_POPULATE_WRITE);
#else
    (void)start;
    (void)bytes;
#endif
}

bool size_samples(std::vector<float>& field, std::uint64_t samples, bool zeros) {
    if (samples > field.max_size() || samples > max_heightfield_samples) return false;
    try {
        field.reserve(static_cast<std::size_t>(samples));
        const int saved = errno;
        map_in_advance(field.data(), field.capacity() * sizeof(float));
        errno = saved;
        if (zeros) field.resize(static_cast<std::size_t>(samples));
    } catch (const std::bad_alloc&) {
        return false;
    } catch (const std::length_error&) {
        return false;
    }
    return true;
}

}  // namespace

bool allocate_samples(std::vector<float>& field, std::uint64_t samples) { return size_samples(field, samples, true); }
bool reserve_samples(std::vector<float>& field, std::uint64_t samples) { return size_samples(field, samples, false); }

void allocate_heightfield(std::vector<float>& field, std::uint64_t samples) {
    if (!allocate_samples(field, samples)) fail_heightfield_allocation(samples);
}
