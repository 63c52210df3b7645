#pragma once
// The byte that shows one temperature in a frame: the temperature truncated toward zero
// to a signed 32-bit integer, taken modulo 256. Values are wrapped, not clamped, so a
// viewer can tell 256 from 255. Anything whose truncation leaves the 32-bit range, the
// infinities and NaN show as 0.
//
// That answer comes from the range test, not from the machine's conversion, which
// differs between processors: ARM's saturates (a large positive value gives INT32_MAX,
// whose low byte is 255) and gives 0 for NaN, while x86's gives INT32_MIN, whose low byte
// happens to be 0. Only the x86 vector encoders lean on the latter, and only on x86.

#include <cstdint>

inline constexpr std::uint8_t frame_byte(double temperature) {
  // Written as a range test that NaN fails, so no conversion below is ever undefined.
  if (!(temperature > -2147483649.0 && temperature < 2147483648.0)) return 0;
  return static_cast<std::uint8_t>(static_cast<std::uint32_t>(static_cast<std::int32_t>(temperature)));
}
