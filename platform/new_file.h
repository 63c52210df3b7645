#pragma once
// A file created for writing where none was: never an existing file, nor one a link points
// to, so that a name beside the user's file cannot be made to write somewhere else.

#include <cstdio>
#include <filesystem>

namespace platform {

// Opens a new, empty file at `path` for binary writing. The stream on success; nullptr
// when the system refused, with errno saying why (EEXIST: something is there already).
std::FILE* create_new_file(const std::filesystem::path& path);

}  // namespace platform
