#pragma once
// The files the viewer writes for scripts (--snapshot, --record) and their paths as the user
// typed them.
//
// A file is written beside its path under a name of its own and renamed into place once it
// is whole, so that a file already at the path is replaced whole or not at all: a run that
// fails before it (no server, a full disk) leaves it as it was. A link at the path is
// followed: the file it leads to is written beside and replaced, in its own folder, and the
// link stays. A device (/dev/null, Windows' NUL) is written into as it is, never replaced;
// anything else that is no file (a folder, a FIFO, a socket, a disk) is refused
// (file_kind.h). Opening it is the check that it can be written, made before the viewer
// connects, so that a bad path fails at once with status 1.
//
// An open file is written on one thread at a time; the owner hands it on (through a post).

#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>

namespace viewer {

// The command line's text is UTF-8 on every platform (platform/command_line.h); a path made
// from it names the file the user typed, letters outside ASCII included, and is shown back
// the same way.
std::filesystem::path path_from_utf8(std::string_view text);
std::string utf8_of(const std::filesystem::path& path);

class OutputFile {
 public:
  OutputFile() = default;
  ~OutputFile();  // a file neither kept nor dropped is dropped
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  // Creates the file being written, beside `path` (or the file a link there leads to), or
  // opens the device `path` names. Empty on success; else why not, as "cannot write WHAT to
  // PATH: REASON". A file at `path` is only looked at: one this user may not write is refused.
  std::string open(const std::filesystem::path& path, const std::string& what);

  bool is_open() const { return stream_ != nullptr; }
  // Unbuffered where `unbuffered`: each write goes to the system at once, and one that fails
  // leaves nothing behind in a buffer to be written later.
  std::FILE* stream() const { return stream_; }
  void unbuffered();
  // "cannot DOING PATH: REASON", REASON from errno as the failed call left it.
  std::string failure(const std::string& doing) const;
  // The file being written no longer exists under its name: it, or its folder, was removed.
  bool removed() const;
  // Which of the two: "the folder FOLDER" or "the file being written, PARTIAL".
  std::string what_was_removed() const;
  const std::filesystem::path& path() const { return path_; }
  // The file being written beside the path; empty while writing into a device.
  const std::filesystem::path& partial_path() const { return partial_; }
  // Written straight into a device: nothing to put in place, seek back in or cut short.
  bool into_device() const { return into_device_; }

  // Closes it and renames it into place (a device: closes it). Empty on success; else why
  // not, and the file being written is kept under its own name, which the error says (unless
  // it was removed).
  std::string keep();
  // Closes and removes it: whatever is at the path stays as it was.
  void drop();

 private:
  std::filesystem::path path_;
  std::filesystem::path target_;  // path_, or the file its links lead to
  std::filesystem::path partial_;
  std::FILE* stream_ = nullptr;
  bool into_device_ = false;
};

}  // namespace viewer
