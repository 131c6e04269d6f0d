// Names that stand for open descriptors rather than files: "-" (standard
// input or output), /dev/stdin, /dev/stdout, /dev/stderr, /dev/fd/N and
// /proc/self/fd/N. Such a name is read or written through the descriptor
// itself, never opened again, so that a shell's redirection (">", ">>", a
// pipe) gets exactly the bytes a named file would.
#pragma once

#include <sys/stat.h>

#include <optional>

namespace zeb {

// The descriptor a name stands for, or nothing for an ordinary name. "-"
// is standard input when read and standard output when written.
std::optional<int> named_descriptor(const char* name, bool for_output);

// True when the name is written to standard output.
bool writes_standard_output(const char* name);

// stat for a name, or fstat for the descriptor it stands for.
bool stat_of_name(const char* name, bool for_output, struct stat& st);

// True when both names lead to the same existing file, whatever the names:
// `input` as read, `output` as written.
bool same_file(const char* input, const char* output);

// Whether a name ends in `suffix` (lower case) in any letter case.
bool ends_with_any_case(const char* name, const char* suffix);

// True when two names of one run (each read or written, by `a_output` and
// `b_output`) are the same name, the same descriptor, the same regular file
// by device and inode (a hard or symbolic link to it), or, where neither
// exists yet, the same path once links and dots are resolved.
bool same_destination(const char* a, bool a_output, const char* b, bool b_output);

}  // namespace zeb
