#pragma once
// Folders for the files a test makes.

#include <filesystem>
#include <string_view>

namespace harness {

// A fresh, empty folder for one test's files, named for it and for this process; removed
// with all it holds when the process exits.
std::filesystem::path scratch_folder(std::string_view name);

}  // namespace harness
