// How a file that names a texture gives its name: relative to the naming
// file's own folder, so that the two can be moved together.
#pragma once

#include <filesystem>
#include <string>

#include "fieldio/file_names.h"

namespace zeb {

// The picture's name as a file named `naming_file` must give it; where the
// naming file is a descriptor (standard output) there is no folder to go by,
// and the name is taken from the current folder.
inline std::string texture_reference(const char* picture, const std::string& naming_file) {
    std::error_code error;
    const std::filesystem::path absolute_picture = std::filesystem::absolute(picture, error);
    if (error) return picture;
    std::filesystem::path folder = std::filesystem::current_path(error);
    if (!named_descriptor(naming_file.c_str(), true))
        folder = std::filesystem::absolute(naming_file, error).parent_path();
    const std::filesystem::path relative = absolute_picture.lexically_relative(folder);
    return (relative.empty() ? absolute_picture : relative).generic_string();
}

}  // namespace zeb
