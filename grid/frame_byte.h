#pragma once
// The byte that shows one temperature in a frame: the temperature truncated toward zero
// to a signed 32-bit integer, taken modulo 256. Values are wrapped, not clamped, so a
// viewer can tell 256 from 255. Anything whose truncation leaves the 32-bit range, the
// infinities and NaN show as 0: the same answer the x86 truncating conversion gives
// (its out-of-range result, INT32_MIN, has a low byte of 0), which lets the vector
// encoder use that instruction unguarded.

#include <cstdint>

inline constexpr std::uint8_t frame_byte(double temperature) {
  // Written as a range test that NaN fails, so no conversion below is ever undefined.
  if (!(temperature > -2147483649.0 && temperature < 2147483648.0)) return 0;
  return static_cast<std::uint8_t>(static_cast<std::uint32_t>(static_cast<std::int32_t>(temperature)));
}
