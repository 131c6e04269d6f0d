#include "fieldio/command_console.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>

#include "fieldio/report.h"

namespace zeb {

namespace {

void write_line(void* context, zeb::line_kind kind, std::string_view text) {
    auto& console = *static_cast<command_console*>(context);
    if (console.quiet && kind == zeb::line_kind::report) {
        console.held.append(text);
        return;
    }
    // A warning that the format prints beside its report lines goes to
    // standard error when those are held.
    if (console.data_on_stdout || console.quiet) {
        std::fwrite(text.data(), 1, text.size(), stderr);
        return;
    }
    zeb::write_to_standard_streams(kind, text);
}

// A standard descriptor that the caller closed would be taken by the next
// file opened, which would then receive console lines. Each closed one is
// held by /dev/null opened the wrong way round, so that using it still
// fails as it would have (EBADF) and the run's status says so.
void hold_closed_standard_descriptors() {
    for (int descriptor = 0; descriptor <= 2; ++descriptor) {
        if (fcntl(descriptor, F_GETFD) >= 0 || errno != EBADF) continue;
        const int held = open("/dev/null", descriptor == 0 ? O_WRONLY : O_RDONLY);
        if (held >= 0 && held != descriptor) {
            dup2(held, descriptor);
            close(held);
        }
    }
}

}  // namespace

const char* option_value(const char* name, int argc, char** argv, int& i, void (*missing)(const char* name)) {
    const std::size_t length = std::strlen(name);
    if (std::strncmp(argv[i], name, length) != 0) return nullptr;
    if (argv[i][length] == '=') return argv[i] + length + 1;
    if (argv[i][length] != '\0') return nullptr;
    if (i + 1 >= argc) missing(name);
    return argv[++i];
}

int run_with_console(command_console& console, const char* program, int (*body)(command_console&, void*),
                     void* context) {
    hold_closed_standard_descriptors();
    const zeb::message_sink previous = zeb::current_message_sink();
    zeb::set_message_sink({write_line, &console});
    int status;
    try {
        status = body(console, context);
    } catch (const fatal_error& error) {
        status = error.status;
    } catch (const std::bad_alloc&) {
        zeb::say(zeb::line_kind::error, "%s: out of memory\n", program);
        status = 1;
    }
    zeb::set_message_sink(previous);
    if (status != 0 && !console.held.empty())
        std::fwrite(console.held.data(), 1, console.held.size(), console.data_on_stdout ? stderr : stdout);
    console.held.clear();
    // Console lines that could not be written fail the run, with a word on
    // standard error of why (a full disk, a closed descriptor).
    const bool flushed = std::fflush(stdout) == 0;
    const int flush_error = errno;
    if ((!flushed || std::ferror(stdout)) && status == 0) {
        std::fprintf(stderr, "%s: could not write standard output: %s\n", program,
                     std::strerror(flushed ? EIO : flush_error));
        status = 1;
    }
    return status;
}

}  // namespace zeb
