/*
 * Creates the file exclusively, then wraps its descriptor in a stream that owns it.
 */
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "platform/new_file.h"

namespace platform {

std::FILE* create_new_file(const std::filesystem::path& path) {
  const int descriptor = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (descriptor < 0) return nullptr;
  std::FILE* stream = ::fdopen(descriptor, "wb");
  if (stream == nullptr) {
    // The close and unlink below may overwrite errno, so it is kept first.
    const int cause = errno;
    ::close(descriptor);
    ::unlink(path.c_str());
    errno = cause;
  }
  return stream;
}

}  // namespace platform
