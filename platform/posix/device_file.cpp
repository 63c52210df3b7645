#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/device_file.h"

namespace platform {

namespace {
// 0 when `descriptor` is a character device, from now on waiting in its writes as any
// program's do; else why not.
int device_that_waits_in_writes(int descriptor) {
  struct stat opened {};
  if (::fstat(descriptor, &opened) != 0) return errno;
  if (!S_ISCHR(opened.st_mode)) return ENODEV;
  const int flags = ::fcntl(descriptor, F_GETFL);
  if (flags < 0 || ::fcntl(descriptor, F_SETFL, flags & ~O_NONBLOCK) != 0) return errno;
  return 0;
}
}  // namespace

bool names_a_device(const std::filesystem::path&) { return false; }

std::FILE* open_device_for_writing(const std::filesystem::path& path) {
  // Without waiting: a FIFO with no reader fails at once (ENXIO) rather than holding the start.
  const int descriptor = ::open(path.c_str(), O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (descriptor < 0) return nullptr;
  int cause = device_that_waits_in_writes(descriptor);
  std::FILE* stream = cause == 0 ? ::fdopen(descriptor, "wb") : nullptr;
  if (stream == nullptr) {
    if (cause == 0) cause = errno;
    ::close(descriptor);
    errno = cause;
  }
  return stream;
}

}  // namespace platform
