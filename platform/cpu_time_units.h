#pragma once
// Conversions of the system's CPU-time counts to seconds, kept apart from the system
// calls so that their last bits can be tested on every platform.

#include <cstdint>

// A count of 100-nanosecond units, given as its two 32-bit halves. The unsigned 64-bit
// count is rounded to double and multiplied by 1e-7: a multiplication, not a division by
// 10^7, so 13 units read as 1.2999999999999998e-06.
inline double hundred_ns_units_to_seconds(std::uint32_t high, std::uint32_t low) {
  const std::uint64_t units = (static_cast<std::uint64_t>(high) << 32) | low;
  return static_cast<double>(units) * 1e-7;
}

// A reading of the user time as the system reports it: whether the call succeeded and, if
// it did, the two halves of its count of 100-nanosecond units. A failed call reads 0.0.
inline double user_time_reading(bool succeeded, std::uint32_t high, std::uint32_t low) {
  return succeeded ? hundred_ns_units_to_seconds(high, low) : 0.0;
}

// Whole seconds and nanoseconds, as a POSIX clock reports them.
inline double seconds_and_nanoseconds_to_seconds(std::int64_t seconds, std::int64_t nanoseconds) {
  return static_cast<double>(seconds) + static_cast<double>(nanoseconds) / 1e9;
}
