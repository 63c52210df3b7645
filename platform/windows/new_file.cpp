#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>

#include <cerrno>

#include "platform/new_file.h"

namespace platform {

// The C runtime's wide open, so that a name outside ASCII is the file named.
std::FILE* create_new_file(const std::filesystem::path& path) {
  const int descriptor = ::_wopen(path.c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY, _S_IREAD | _S_IWRITE);
  if (descriptor < 0) return nullptr;
  std::FILE* stream = ::_wfdopen(descriptor, L"wb");
  if (stream == nullptr) {
    const int cause = errno;
    ::_close(descriptor);
    ::_wunlink(path.c_str());
    errno = cause;
  }
  return stream;
}

}  // namespace platform
