#pragma once
// The system's cryptographic random generator, for secrets: the kernel's pool (getrandom)
// on Linux, BCryptGenRandom on Windows. Never a clock or rand(), whose values can be
// guessed.

#include <cstddef>
#include <system_error>

namespace platform {

// Fills `count` bytes at `into`. An empty error_code on success; else the system's reason,
// and the bytes are not to be used.
std::error_code fill_with_system_random(unsigned char* into, std::size_t count);

}  // namespace platform
