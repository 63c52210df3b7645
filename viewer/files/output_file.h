#pragma once
// The files the viewer writes for scripts (--snapshot, --record) are checked before it
// connects, so that a bad path fails at once, with status 1, instead of after the run.

#include <filesystem>
#include <string>

namespace viewer {

// Empty if `path` can be written; else why not, as "cannot write WHAT to PATH: REASON". The
// check opens the file without truncating it, and removes it again if the check created it.
std::string check_writable(const std::filesystem::path& path, const std::string& what);

}  // namespace viewer
