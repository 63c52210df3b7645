#pragma once
// What the command line's paths name. A recording or a snapshot is written into a file (a
// link leads to its file) or straight into a device such as /dev/null, and a recording is
// replayed only from a file: it is read wherever the page moves to. Anything else (a FIFO, a
// socket, a disk) is refused at once, in one line, never opened, replaced or waited on.

#include <filesystem>
#include <string>
#include <system_error>

namespace viewer {

struct FileKind {
  enum Kind { nothing, file, folder, device, other };
  Kind kind = nothing;
  std::string words;  // for a message, when neither nothing nor a file: "a folder", "a FIFO", ...
};

// What is at `path`, its links followed.
FileKind kind_of(const std::filesystem::path& path);

// Where `path` leads, link after link, when it is a link (its target need not exist); `path`
// itself when it is not. `error` is set for a loop of links or one that cannot be read.
std::filesystem::path link_followed(const std::filesystem::path& path, std::error_code& error);

}  // namespace viewer
