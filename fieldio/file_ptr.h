// stdio files that close themselves.
#pragma once

#include <cstdio>
#include <memory>

namespace zeb {

// unique_ptr skips its deleter for null, so a failed fopen never reaches fclose here.
struct file_closer {
    void operator()(FILE* f) const { std::fclose(f); }
};
using file_ptr = std::unique_ptr<FILE, file_closer>;

inline file_ptr open_file(const char* name, const char* mode) { return file_ptr(std::fopen(name, mode)); }

}  // namespace zeb
