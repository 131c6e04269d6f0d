// Output files, written so that a failure or an interruption loses
// nothing.
//
// How a name is written is decided before any work is done:
// - a descriptor name ("-", /dev/stdout, /dev/fd/N ...) writes the
//   descriptor itself, and any other name that is not a regular file (a
//   device, a FIFO) is opened and written directly;
// - a new file, or a regular file with one link that the user owns (and
//   whose group a new file can keep), in a folder where a new entry can be
//   made, is replaced: the bytes go to a temporary file in the same folder,
//   which takes the name only once it is complete, so that a failed or
//   interrupted run leaves the earlier file as it was. Where the file
//   system offers unnamed temporary files (O_TMPFILE) the temporary has no
//   name until it is complete, so even kill -9 leaves nothing behind;
//   elsewhere it is a hidden ".<name>.zeb-XXXXXX" (the name cut short to
//   keep it within NAME_MAX), removed on failure and on every signal whose
//   default ends the process, before the signal ends the run;
// - any other writable file (more links, another owner, a read-only
//   folder) is written in place, truncated first, as a shell redirection
//   would: its other names and its owner stay, and its earlier bytes are
//   not kept if the run then fails;
// - a name that can be neither is refused.
// A symbolic link is followed and its target written; a link to nothing
// yet is written through.
#pragma once

#include <sys/types.h>

#include <string>

#include "fieldio/file_ptr.h"

namespace zeb {

enum class output_method { descriptor, direct, replace, in_place, refused };

struct output_file {
    file_ptr file;
    output_method method = output_method::direct;
    std::string target;     // the file a replacement takes the name of
    std::string temporary;  // the named temporary; empty for an unnamed one
    bool existed = false;
    unsigned permissions = 0;
    gid_t group = 0;
    int pending_slot = -1;  // the named temporary's place among those a signal removes

    output_file() = default;
    output_file(output_file&& other) noexcept;
    output_file& operator=(output_file&&) = delete;
    ~output_file();  // an unfinished temporary file is removed
    FILE* get() const { return file.get(); }
    explicit operator bool() const { return file != nullptr; }
};

// 0 when the name can be written, else the errno of the refusal; nothing is
// created or changed.
int output_refusal(const char* name);

// Opens an output; its file is null (errno set) when that fails.
output_file open_output(const char* name, const char* mode);

// open_output with the named temporary even where unnamed ones exist, for
// file systems that lack them.
output_file open_output_named(const char* name, const char* mode);

// Opens an output; on failure reports "Could not open output file " with
// the system's reason and ends with status 1.
output_file create_output(const char* name, const char* mode);

// Flushes and closes an output file and puts it in place. A write, flush,
// close or rename that failed anywhere along the way is reported as
// `failure_text` (by default "Could not write output file ") with the
// system's reason, status 1, and the earlier file is left as it was.
void finish_output(output_file& file, const char* failure_text = "Could not write output file ");

}  // namespace zeb
