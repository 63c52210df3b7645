#include "viewer/files/output_file.h"

#include <unistd.h>

#include <cerrno>
#include <random>
#include <system_error>

namespace viewer {

namespace {

// The message through the error category: strerror is not thread-safe.
std::string reason(int error) {
  return error != 0 ? std::generic_category().message(error) : "the system gave no reason";
}

// A name beside `path` that nothing is likely to have: hidden, and with a random part, so
// that a folder that others may write cannot be made to hold a file of that name first.
std::filesystem::path partial_name(const std::filesystem::path& path, unsigned salt) {
  unsigned random = salt;
  try {
    random ^= std::random_device{}();
  } catch (const std::exception&) {
    // No random source: the salt alone, as the exclusive creation keeps it safe anyway.
  }
  char suffix[16];
  std::snprintf(suffix, sizeof suffix, "%08x", random);
  std::string name = ".";
  name.append(path.filename().string()).append(".partial-").append(suffix);
  return path.parent_path() / name;
}

constexpr int NAME_TRIES = 16;

}  // namespace

OutputFile::~OutputFile() { drop(); }

std::string OutputFile::open(const std::filesystem::path& path, const std::string& what) {
  drop();
  path_ = path;
  const std::string cannot = "cannot write " + what + " to " + path.string() + ": ";
  if (path.filename().empty()) return cannot + "it names a folder, not a file";
  std::error_code error;
  const auto status = std::filesystem::status(path, error);
  if (std::filesystem::is_directory(status)) return cannot + reason(EISDIR);
  if (std::filesystem::exists(status) && ::access(path.c_str(), W_OK) != 0) return cannot + reason(errno);

  for (int attempt = 0; attempt < NAME_TRIES; ++attempt) {
    partial_ = partial_name(path, static_cast<unsigned>(attempt));
    errno = 0;
    // "x": created here, never an existing file or a link followed to one.
    stream_ = std::fopen(partial_.c_str(), "wbx");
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
  return "cannot " + doing + " " + path_.string() + ": " + reason(errno);
}

bool OutputFile::removed() const {
  std::error_code error;
  return !partial_.empty() && !std::filesystem::exists(partial_, error) && !error;
}

std::string OutputFile::what_was_removed() const {
  std::error_code error;
  const std::filesystem::path folder = partial_.parent_path().empty() ? "." : partial_.parent_path();
  if (!std::filesystem::exists(folder, error) && !error) return "the folder " + folder.string();
  return "the file being written, " + partial_.string();
}

std::string OutputFile::keep() {
  if (stream_ == nullptr) return {};
  errno = 0;
  const bool flushed = std::fflush(stream_) == 0;
  const int flush_error = errno;
  const bool closed = std::fclose(stream_) == 0;
  stream_ = nullptr;
  if (!flushed || !closed) {
    const int cause = flushed ? errno : flush_error;
    std::error_code ignored;
    std::filesystem::remove(partial_, ignored);
    return "cannot finish " + path_.string() + ": " + reason(cause);
  }
  std::error_code error;
  std::filesystem::rename(partial_, path_, error);
  if (error && removed()) {
    std::string why = path_.string() + " was not written: " + what_was_removed() + " was removed meanwhile";
    partial_.clear();
    return why;
  }
  if (error) {
    std::string why = "cannot put " + path_.string() + " in place: " + error.message() + "; what was written is in " +
                      partial_.string();
    partial_.clear();  // kept there, not dropped
    return why;
  }
  partial_.clear();
  return {};
}

void OutputFile::drop() {
  if (stream_ != nullptr) std::fclose(stream_);
  stream_ = nullptr;
  std::error_code ignored;
  if (!partial_.empty()) std::filesystem::remove(partial_, ignored);
  partial_.clear();
}

}  // namespace viewer
