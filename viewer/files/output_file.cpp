#include "viewer/files/output_file.h"

#include <cerrno>
#include <fstream>
#include <system_error>

#include "platform/device_file.h"
#include "platform/new_file.h"
#include "platform/system_random.h"
#include "viewer/files/file_kind.h"

namespace viewer {

namespace {

// The message through the error category: strerror is not thread-safe.
std::string reason(int error) {
  return error != 0 ? std::generic_category().message(error) : "the system gave no reason";
}

// A name beside `path` that nothing is likely to have: hidden, and with a random part, so
// that a folder that others may write cannot be made to hold a file of that name first.
std::filesystem::path partial_name(const std::filesystem::path& path, unsigned salt) {
  unsigned random = 0;
  if (platform::fill_with_system_random(reinterpret_cast<unsigned char*>(&random), sizeof random)) {
    random = 0;  // the salt alone: the exclusive creation keeps it safe anyway
  }
  char suffix[16];
  std::snprintf(suffix, sizeof suffix, "%08x", random ^ salt);
  std::filesystem::path name = ".";
  name += path.filename();
  name += ".partial-";
  name += suffix;
  return path.parent_path() / name;
}

constexpr int NAME_TRIES = 16;

}  // namespace

std::filesystem::path path_from_utf8(std::string_view text) {
  return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

std::string utf8_of(const std::filesystem::path& path) {
  const std::u8string text = path.u8string();
  return {text.begin(), text.end()};
}

OutputFile::~OutputFile() { drop(); }

std::string OutputFile::open(const std::filesystem::path& path, const std::string& what) {
  drop();
  path_ = path;
  std::string cannot = "cannot write " + what + " to " + utf8_of(path) + ": ";
  if (path.filename().empty()) return cannot + "it names a folder, not a file";
  // What the system finds there, through links as it follows them (/dev/stdout's too).
  const FileKind found = kind_of(path);
  if (found.kind == FileKind::folder) return cannot + reason(EISDIR);
  if (found.kind == FileKind::other) return cannot + "it is " + found.words + ", neither a file nor a device";
  if (found.kind == FileKind::device) {
    // Written into as it is: a device is never replaced by a file.
    errno = 0;
    stream_ = platform::open_device_for_writing(path);
    if (stream_ == nullptr) return cannot + reason(errno);
    into_device_ = true;
    return {};
  }
  // A link stays a link: the file it leads to is the one written beside and replaced.
  std::error_code error;
  target_ = link_followed(path, error);
  if (error) return cannot + error.message();
  if (target_ != path) cannot = "cannot write " + what + " to " + utf8_of(path) + " (" + utf8_of(target_) + "): ";
  if (found.kind == FileKind::file) {
    // Opened to add to, which changes nothing in it: a file this user may not write is
    // refused rather than replaced.
    errno = 0;
    std::ofstream existing(target_, std::ios::binary | std::ios::app);
    if (!existing) return cannot + reason(errno != 0 ? errno : EACCES);
  }

  for (int attempt = 0; attempt < NAME_TRIES; ++attempt) {
    partial_ = partial_name(target_, static_cast<unsigned>(attempt));
    errno = 0;
    stream_ = platform::create_new_file(partial_);
    if (stream_ != nullptr) return {};
    if (errno != EEXIST) break;
  }
  const int cause = errno;
  partial_.clear();
  return cannot + reason(cause);
}

void OutputFile::unbuffered() {
  if (stream_ != nullptr) std::setvbuf(stream_, nullptr, _IONBF, 0);
}

std::string OutputFile::failure(const std::string& doing) const {
  return "cannot " + doing + " " + utf8_of(path_) + ": " + reason(errno);
}

bool OutputFile::removed() const {
  std::error_code error;
  return !partial_.empty() && !std::filesystem::exists(partial_, error) && !error;
}

std::string OutputFile::what_was_removed() const {
  std::error_code error;
  const std::filesystem::path folder = partial_.parent_path().empty() ? "." : partial_.parent_path();
  if (!std::filesystem::exists(folder, error) && !error) return "the folder " + utf8_of(folder);
  return "the file being written, " + utf8_of(partial_);
}

std::string OutputFile::keep() {
  if (stream_ == nullptr) return {};
  errno = 0;
  const bool flushed = std::fflush(stream_) == 0;
  const int flush_error = errno;
  const bool closed = std::fclose(stream_) == 0;
  stream_ = nullptr;
  if (into_device_) {
    into_device_ = false;
    if (flushed && closed) return {};
    return "cannot finish " + utf8_of(path_) + ": " + reason(flushed ? errno : flush_error);
  }
  if (!flushed || !closed) {
    const int cause = flushed ? errno : flush_error;
    std::error_code ignored;
    std::filesystem::remove(partial_, ignored);
    return "cannot finish " + utf8_of(path_) + ": " + reason(cause);
  }
  std::error_code error;
  std::filesystem::rename(partial_, target_, error);
  if (error && removed()) {
    std::string why = utf8_of(path_) + " was not written: " + what_was_removed() + " was removed meanwhile";
    partial_.clear();
    return why;
  }
  if (error) {
    std::string why = "cannot put " + utf8_of(path_) + " in place: " + error.message() + "; what was written is in " +
                      utf8_of(partial_);
    partial_.clear();  // kept there, not dropped
    return why;
  }
  partial_.clear();
  return {};
}

void OutputFile::drop() {
  if (stream_ != nullptr) std::fclose(stream_);
  stream_ = nullptr;
  into_device_ = false;
  std::error_code ignored;
  if (!partial_.empty()) std::filesystem::remove(partial_, ignored);
  partial_.clear();
}

}  // namespace viewer
