#include "platform/system_random.h"

#include <sys/random.h>

#include <cerrno>

namespace platform {

std::error_code fill_with_system_random(unsigned char* into, std::size_t count) {
  std::size_t filled = 0;
  while (filled < count) {
    // The kernel's pool, as /dev/urandom gives it, without needing the file.
    const ssize_t got = getrandom(into + filled, count - filled, 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      return {errno, std::generic_category()};
    }
    filled += static_cast<std::size_t>(got);
  }
  return {};
}

}  // namespace platform
