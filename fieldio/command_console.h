// The console of a command built on the library (zeb, fieldconv): where
// its lines and the library's go, and how a run ends.
#pragma once

#include <string>

#include "fieldio/messages.h"

namespace zeb {

struct command_console {
    // The data goes to standard output: every console line goes to
    // standard error, so that the data stream holds nothing else.
    bool data_on_stdout = false;
    // Report lines are held and shown only if the run fails; warnings and
    // errors are never held.
    bool quiet = false;
    std::string held;
};

// The value of a long option that takes one, given as "--name=value" or as
// "--name value" (the next argument, which i then passes); null when
// argv[i] is some other option. An option given last without its value
// calls missing(name), which does not return.
const char* option_value(const char* name, int argc, char** argv, int& i, void (*missing)(const char* name));

// Runs a command's body with the console as the message sink. A failure
// that ends the run (the library's fatal path) gives its status; memory
// that cannot be had ends it with "<program>: out of memory". Held lines
// of a failed quiet run are printed after it. Returns the exit status, 1
// as well when standard output could not be written.
int run_with_console(command_console& console, const char* program, int (*body)(command_console&, void*),
                     void* context);

}  // namespace zeb
