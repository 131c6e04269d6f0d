// Shared helpers of the heightfield file library, private to it and to the
// programs built with it: how failures are reported and end an operation.
// The helpers for files, messages and samples have headers of their own,
// included here.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <new>
#include <vector>

#include "fieldio/file_names.h"
#include "fieldio/file_ptr.h"
#include "fieldio/input_stream.h"
#include "fieldio/messages.h"
#include "fieldio/output_file.h"
#include "fieldio/samples.h"

namespace zeb {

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
        zeb::say_text(zeb::line_kind::error, "Could not allocate memory\n");
        return 1;
    }
}

// Prints "text: <system text for errno>\n" on standard error and ends with
// status 1. The ": " follows the text even when it ends in a blank or in a
// line break ("Could not open output file : ...").
[[noreturn]] void fail_with_errno(const char* text);

// Prints "text: reason\n" on standard error and ends with status 1: for
// failures that no system call reported, the reason says what is wrong.
[[noreturn]] void fail_with_reason(const char* text, const std::string& reason);

// A short read's reason: the system's text when the stream had an error,
// else `description` (the file ended early, say).
[[noreturn]] void fail_short_read(FILE* file, const char* text, const char* description);

// Prints a formatted message on standard error and ends with status 1.
[[noreturn]] void fail(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace zeb
