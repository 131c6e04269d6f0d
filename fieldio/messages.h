// Console lines of the library and of the commands built on it: every line
// goes through the message sink (fieldio.h), tagged with the stream it
// belongs on. A command installs its own sink to hold report lines under
// --quiet, or to move every line to standard error when the data itself
// goes to standard output.
#pragma once

#include <cstdarg>
#include <string>
#include <string_view>

#include "fieldio/fieldio.h"

namespace zeb {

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
