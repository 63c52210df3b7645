#pragma once
// The files the viewer writes for scripts (--snapshot, --record): their paths as the user
// typed them, the check made before connecting (so that a bad path fails at once, with
// status 1, instead of after the run), and the writing of a whole file.

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>

namespace viewer {

// The command line's text is UTF-8 on every platform (platform/command_line.h); a path made
// from it names the file the user typed, letters outside ASCII included, and is shown back
// the same way.
std::filesystem::path path_from_utf8(std::string_view text);
std::string utf8_of(const std::filesystem::path& path);

// Empty if `path` can be written; else why not, as "cannot write WHAT to PATH: REASON". The
// check opens the file without truncating it, and removes it again if the check created it.
std::string check_writable(const std::filesystem::path& path, const std::string& what);

// Writes `bytes` as the whole of the file at `path`. Empty on success; else why not, as
// "cannot write PATH: REASON".
std::string write_whole_file(const std::filesystem::path& path, std::span<const std::uint8_t> bytes);

}  // namespace viewer
