#include "viewer/files/output_file.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <system_error>

namespace viewer {

std::string check_writable(const std::filesystem::path& path, const std::string& what) {
  std::error_code ignored;
  const bool existed = std::filesystem::exists(path, ignored);
  errno = 0;
  std::ofstream file(path, std::ios::binary | std::ios::app);
  if (!file) {
    const int cause = errno;
    // The message through the error category: strerror is not thread-safe.
    return "cannot write " + what + " to " + path.string() + ": " +
           (cause != 0 ? std::generic_category().message(cause) : "the file cannot be opened");
  }
  file.close();
  if (!existed) std::filesystem::remove(path, ignored);
  return {};
}

}  // namespace viewer
