/*
 * The fail helpers print their message first and then throw through fatal(), so destructors run
 * before guarded() returns the status.
 */
#include "fieldio/report.h"

#include <cerrno>
#include <cstdarg>
#include <cstring>
#include <string>

namespace zeb {

void fatal(int status) { throw fatal_error{status}; }

void fail_with_errno(const char* text) {
    // Saved first, as building the message may change errno.
    const int err = errno;
    // The text is the message's own, not a value: printed as it is.
    zeb::say_text(zeb::line_kind::error, std::string(text) + ": " + std::strerror(err) + "\n");
    fatal(1);
}

void fail_with_reason(const char* text, const std::string& reason) {
    zeb::say_text(zeb::line_kind::error, std::string(text) + ": " + zeb::printable(reason) + "\n");
    fatal(1);
}

void fail_short_read(FILE* file, const char* text, const char* description) {
    // errno must still be the failed read's, so call this straight after it.
    if (std::ferror(file)) fail_with_errno(text);
    fail_with_reason(text, description);
}

void fail(const char* format, ...) {
    std::va_list args;
    va_start(args, format);
    zeb::say_v(zeb::line_kind::error, format, args);
    // Must precede fatal(), which throws past anything after it.
    va_end(args);
    fatal(1);
}

}  // namespace zeb
