#include "viewer/files/output_file.h"

#include <cerrno>
#include <fstream>
#include <system_error>

namespace viewer {

namespace {
// The message through the error category: strerror is not thread-safe.
std::string reason(int cause) {
  return cause != 0 ? std::generic_category().message(cause) : "the file cannot be written";
}
}  // namespace

std::filesystem::path path_from_utf8(std::string_view text) {
  return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

std::string utf8_of(const std::filesystem::path& path) {
  const std::u8string text = path.u8string();
  return {text.begin(), text.end()};
}

std::string check_writable(const std::filesystem::path& path, const std::string& what) {
  std::error_code ignored;
  const bool existed = std::filesystem::exists(path, ignored);
  errno = 0;
  std::ofstream file(path, std::ios::binary | std::ios::app);
  if (!file) return "cannot write " + what + " to " + utf8_of(path) + ": " + reason(errno);
  file.close();
  if (!existed) std::filesystem::remove(path, ignored);
  return {};
}

std::string write_whole_file(const std::filesystem::path& path, std::span<const std::uint8_t> bytes) {
  errno = 0;
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  if (file) file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  if (file) file.close();
  if (!file) return "cannot write " + utf8_of(path) + ": " + reason(errno);
  return {};
}

}  // namespace viewer
