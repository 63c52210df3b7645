#pragma once
// Small helpers that tests share to say what they found: a double with every digit that
// tells it apart, and where two byte sequences first differ.

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

// The shortest decimal form that reads back as the same double in every case: 17
// significant digits.
inline std::string digits17(double value) {
  char text[40];
  std::snprintf(text, sizeof text, "%.17g", value);
  return text;
}

// The index of the first byte in which `a` and `b` differ (the shorter one's length if
// one is a start of the other), or std::string::npos when they are equal.
inline std::size_t first_difference(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b) {
  const auto [at_a, at_b] = std::mismatch(a.begin(), a.end(), b.begin(), b.end());
  if (at_a == a.end() && at_b == b.end()) return std::string::npos;
  return static_cast<std::size_t>(at_a - a.begin());
}
