#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/device_file.h"

namespace platform {

bool names_a_device(const std::filesystem::path&) { return false; }

std::FILE* open_device_for_writing(const std::filesystem::path& path) {
  // Without waiting: a FIFO with no reader fails at once (ENXIO) rather than blocking the start.
  const int descriptor = ::open(path.c_str(), O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (descriptor < 0) return nullptr;
  struct stat opened {};
  int cause = 0;
  if (::fstat(descriptor, &opened) != 0) {
    cause = errno;
  } else if (!S_ISCHR(opened.st_mode)) {
    cause = ENODEV;
  } else if (const int flags = ::fcntl(descriptor, F_GETFL);
             flags < 0 || ::fcntl(descriptor, F_SETFL, flags & ~O_NONBLOCK) != 0) {
    cause = errno;  // writes wait for the device as any program's do
  }
  std::FILE* stream = cause == 0 ? ::fdopen(descriptor, "wb") : nullptr;
  if (stream == nullptr) {
    if (cause == 0) cause = errno;
    ::close(descriptor);
    errno = cause;
  }
  return stream;
}

}  // namespace platform
