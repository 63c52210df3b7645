#include <windows.h>
// After <windows.h>, which it builds on.
#include <bcrypt.h>
#include <winternl.h>

#include <climits>

#include "platform/system_random.h"

namespace platform {

std::error_code fill_with_system_random(unsigned char* into, std::size_t count) {
  while (count > 0) {
    const ULONG part = count > ULONG_MAX ? ULONG_MAX : static_cast<ULONG>(count);
    // The system's preferred generator, the one CryptGenRandom and rand_s draw from too.
    const NTSTATUS status = BCryptGenRandom(nullptr, into, part, BCRYPT_USE_SYSTEM_PREFERRED_RNG);
    if (status < 0) return {static_cast<int>(RtlNtStatusToDosError(status)), std::system_category()};
    into += part;
    count -= part;
  }
  return {};
}

}  // namespace platform
