// Shared helpers of the heightfield file library, private to it and to the
// programs built with it: how failures are reported and ended, and file
// handles that close themselves.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <new>
#include <vector>

// A failure that ends the run. The message has already been printed; the
// command's main() turns the exception into the process exit status.
struct fatal_error {
    int status;
};

[[noreturn]] void fatal(int status = 1);

// Runs the body of a public entry point of the library: a failure that ends
// the operation (fatal_error, or memory that cannot be had) comes back as
// its status, after its message, so that the library never ends its caller.
template <typename Body>
int guarded(Body&& body) {
    try {
        return body();
    } catch (const fatal_error& error) {
        return error.status;
    } catch (const std::bad_alloc&) {
        std::fputs("Could not allocate memory\n", stderr);
        return 1;
    }
}

// Prints "text: <system text for errno>\n" on standard error and ends with
// status 1. The ": " follows the text even when it ends in a blank or in a
// line break ("Could not open output file : ...").
[[noreturn]] void fail_with_errno(const char* text);

// Prints a formatted message on standard error and ends with status 1.
[[noreturn]] void fail(const char* format, ...) __attribute__((format(printf, 1, 2)));

struct file_closer {
    void operator()(FILE* f) const { std::fclose(f); }
};
using file_ptr = std::unique_ptr<FILE, file_closer>;

inline file_ptr open_file(const char* name, const char* mode) {
    return file_ptr(std::fopen(name, mode));
}

// A file opened for reading, positioned at its start and seekable: a pipe
// or terminal (/dev/stdin, a FIFO) is read whole into memory first, so that
// the readers, which look at a signature or size before they read, take it
// like a regular file.
struct input_stream {
    file_ptr file;
    std::vector<char> bytes;  // the contents of a stream that could not seek

    FILE* get() const { return file.get(); }
    explicit operator bool() const { return file != nullptr; }
};

// Opens a file for reading; its file is null (errno set) when that fails.
input_stream open_input(const char* name);

// An output file being written. Where the name is a regular file or does
// not exist yet, the bytes go to a temporary file in the same folder, which
// replaces the named file only once it is complete, so that a failed write
// leaves the earlier file as it was and no partial file behind; a symbolic
// link is followed and its target replaced. Any other name (a device such as
// /dev/null, a pipe) is written directly.
struct output_file {
    file_ptr file;
    std::string temporary;  // empty: written in place
    std::string target;     // the file the temporary replaces
    unsigned permissions = 0;

    output_file() = default;
    output_file(output_file&& other) noexcept;
    output_file& operator=(output_file&&) = delete;
    ~output_file();  // an unfinished temporary file is removed
    FILE* get() const { return file.get(); }
    explicit operator bool() const { return file != nullptr; }
};

// Opens an output; its file is null (errno set) when that fails.
output_file open_output(const char* name, const char* mode);

// Opens an output; on failure reports "Could not open output file " with
// the system's reason and ends with status 1.
output_file create_output(const char* name, const char* mode);

// Flushes and closes an output file and puts it in place. A write, flush,
// close or rename that failed anywhere along the way is reported as
// `failure_text` (by default "Could not write output file ") with the
// system's reason, status 1, and the earlier file is left as it was.
void finish_output(output_file& file, const char* failure_text = "Could not write output file ");

// True when both names lead to the same existing file, whatever the names.
bool same_file(const char* first, const char* second);

// Bytes between the current position and the end of a regular file or a
// stream in memory, or UINT64_MAX when that cannot be known. Readers use it
// to keep a lying header from making them reserve memory the file cannot fill.
std::uint64_t bytes_left(FILE* file);

// Float-to-integer conversions of the writers: truncation toward zero, as a
// cast would do, but defined for every input. Values beyond the target's
// range saturate at its limits and NaN gives 0, where a bare cast would be
// undefined behaviour.
std::int32_t truncate_to_i32(double value);
std::int64_t truncate_to_i64(double value);

// Reports a heightfield allocation that cannot be made, with the true byte
// count: "Could not allocate memory for heightfield (%lu bytes)\n", status 1.
[[noreturn]] void fail_heightfield_allocation(std::uint64_t samples);

// The one way every reader takes memory for samples: `samples` of them,
// those already read kept and the rest zeros (allocate_samples), or room
// for them (reserve_samples). Counts above
// max_heightfield_samples or what a vector can hold are refused without
// trying, and an allocation that fails is caught: false then, and the
// reader reports it in its format's words with status 1. The fuzz targets
// lower the ceiling, since under AddressSanitizer an impossible allocation
// aborts instead of failing.
bool allocate_samples(std::vector<float>& field, std::uint64_t samples);
bool reserve_samples(std::vector<float>& field, std::uint64_t samples);

// allocate_samples, reporting a failure as fail_heightfield_allocation does.
void allocate_heightfield(std::vector<float>& field, std::uint64_t samples);
inline std::uint64_t max_heightfield_samples = UINT64_MAX;
