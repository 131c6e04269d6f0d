#include "fieldio/input_stream.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <new>
#include <optional>

#include "fieldio/file_names.h"
#include "fieldio/report.h"

namespace zeb {

namespace {

// The descriptor behind a name such as "-", duplicated so that closing the
// stream leaves the process's own descriptor open.
file_ptr open_descriptor(int descriptor) {
    const int copy = dup(descriptor);
    if (copy < 0) return nullptr;
    file_ptr file(fdopen(copy, "rb"));
    if (!file) {
        // A descriptor open the wrong way for this use is as good as closed.
        const int err = errno == EINVAL ? EBADF : errno;
        close(copy);
        errno = err;
    }
    return file;
}

// A regular file read from its start can be taken as it is; anything else
// (a pipe, a terminal, a file already partly read through a descriptor)
// is read into memory from where it stands.
bool usable_as_it_is(FILE* file) {
    struct stat st {};
    return fstat(fileno(file), &st) == 0 && S_ISREG(st.st_mode) && lseek(fileno(file), 0, SEEK_CUR) == 0;
}

// A stream is read into memory only up to stream_limit bytes: an endless
// one (/dev/zero, yes) would otherwise take all the memory there is. A
// short read that reached the end is the end: a terminal's Ctrl-D is
// needed once, as for cat.
void read_into_memory(input_stream& in, const char* name, claim_reader claim) {
    char chunk[1 << 16];
    std::optional<std::uint64_t> claimed;
    for (std::size_t got; (got = std::fread(chunk, 1, sizeof chunk, in.get())) > 0;) {
        if (in.bytes.size() + got > stream_limit)
            fail(
                "Could not read %s: a stream is read into memory up to %llu bytes, and this one holds more; save "
                "it to a file first\n",
                name, static_cast<unsigned long long>(stream_limit));
        in.bytes.insert(in.bytes.end(), chunk, chunk + got);
        if (got < sizeof chunk && std::feof(in.get())) break;
        // The header's claim, from the first chunk; a stream is read no
        // further than its file can need.
        if (claim != nullptr && in.bytes.size() == got)
            claimed = claim(reinterpret_cast<const unsigned char*>(in.bytes.data()), in.bytes.size());
        if (claimed && in.bytes.size() >= *claimed) break;
    }
    const bool failed = std::ferror(in.get()) != 0;
    const int err = errno;
    in.file.reset();
    if (failed) {
        errno = err;
        return;
    }
    // fmemopen wants at least one byte of buffer; an empty stream reads as
    // empty all the same.
    const std::size_t size = in.bytes.size();
    if (size == 0) in.bytes.push_back('\0');
    in.file = file_ptr(fmemopen(in.bytes.data(), size == 0 ? 1 : size, "rb"));
    if (in.file && size == 0) std::fgetc(in.get());  // at the end at once
}

}  // namespace

input_stream open_input(const char* name, claim_reader claim) {
    input_stream in;
    const std::optional<int> descriptor = zeb::named_descriptor(name, false);
    in.file = descriptor ? open_descriptor(*descriptor) : open_file(name, "rb");
    if (!in.file) return in;
    if (usable_as_it_is(in.get())) {
        // Readers take a file in chunks of a few kilobytes and seek past
        // some: with stdio's 4 KiB buffer each chunk was a system call or
        // two, hundreds for a PNG of a megabyte. Set before any
        // read, as setvbuf requires, and with a buffer of our own (glibc
        // takes no size without one); where it fails the stream keeps its
        // own buffer.
        constexpr std::size_t buffer_bytes = std::size_t{1} << 16;
        in.buffer.reset(new (std::nothrow) char[buffer_bytes]);
        if (in.buffer && std::setvbuf(in.get(), in.buffer.get(), _IOFBF, buffer_bytes) != 0) in.buffer.reset();
        return in;
    }
    read_into_memory(in, name, claim);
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

bool read_rest(FILE* file, std::string& bytes) {
    const std::uint64_t expected = bytes_left(file);
    bytes.clear();
    if (expected != UINT64_MAX) bytes.reserve(static_cast<std::size_t>(expected));
    char chunk[1 << 16];
    for (std::size_t got; (got = std::fread(chunk, 1, sizeof chunk, file)) > 0;) bytes.append(chunk, got);
    return std::ferror(file) == 0;
}

}  // namespace zeb
