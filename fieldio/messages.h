// Console lines of the library and of the commands built on it.
//
// Every line goes through one message sink, tagged with the stream it
// belongs on. The default sink prints report lines and the warnings that
// some formats have always printed beside them on standard output, and
// errors (with the other warnings) on standard error, so that the bytes
// are what they always were; a command installs its own sink to hold
// report lines under --quiet, or to move every line to standard error when
// the data itself goes to standard output.
#pragma once

#include <cstdarg>
#include <string>
#include <string_view>

namespace zeb {

enum class line_kind {
    report,          // progress and sizes: standard output
    report_warning,  // a warning printed on standard output; never held back
    error,           // errors and warnings on standard error
};

struct message_sink {
    void (*write)(void* context, line_kind kind, std::string_view text) = nullptr;
    void* context = nullptr;
};

// The sink in use; an empty sink restores the default one.
void set_message_sink(message_sink sink);
message_sink current_message_sink();

// The default sink's behaviour, for sinks that pass some lines on.
void write_to_standard_streams(line_kind kind, std::string_view text);

// Formats like printf and hands the text to the sink. Control characters
// in %s arguments (a file name holding ESC or a line break, say) come out
// escaped as \xHH, so that no name can rewrite the terminal.
void say(line_kind kind, const char* format, ...) __attribute__((format(printf, 2, 3)));
void say_v(line_kind kind, const char* format, std::va_list args);
// Text that is already a whole message, printed as it is.
void say_text(line_kind kind, std::string_view text);
std::string format_message(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string format_message_v(const char* format, std::va_list args);

// Text as it is printed in a message: control characters escaped.
std::string printable(std::string_view text);

// The shortest text that reads back as the same double, so that two values
// a message compares never print alike.
std::string shortest_text(double value);
// The same for a sample, as the float it is.
std::string shortest_text(float value);

}  // namespace zeb
