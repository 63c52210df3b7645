#include <windows.h>
// After <windows.h>.
#include <fcntl.h>
#include <io.h>

#include <cerrno>
#include <string>

#include "platform/device_file.h"

namespace platform {

// The system's own reading of the name: a device name (in any folder, with an extension where
// this version of Windows still takes it for one) comes back as \\.\NAME.
bool names_a_device(const std::filesystem::path& path) {
  const std::wstring& name = path.native();
  const DWORD needed = GetFullPathNameW(name.c_str(), 0, nullptr, nullptr);
  if (needed == 0) return false;
  std::wstring full(needed, L'\0');
  const DWORD length = GetFullPathNameW(name.c_str(), needed, full.data(), nullptr);
  if (length == 0 || length >= needed) return false;
  full.resize(length);
  return full.starts_with(L"\\\\.\\");
}

// The C runtime's wide open, without _O_CREAT: only what is there already is opened.
std::FILE* open_device_for_writing(const std::filesystem::path& path) {
  const int descriptor = ::_wopen(path.c_str(), _O_WRONLY | _O_BINARY);
  if (descriptor < 0) return nullptr;
  if (GetFileType(reinterpret_cast<HANDLE>(::_get_osfhandle(descriptor))) != FILE_TYPE_CHAR) {
    ::_close(descriptor);
    errno = ENODEV;
    return nullptr;
  }
  std::FILE* stream = ::_wfdopen(descriptor, L"wb");
  if (stream == nullptr) {
    const int cause = errno;
    ::_close(descriptor);
    errno = cause;
  }
  return stream;
}

}  // namespace platform
