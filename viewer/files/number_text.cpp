/*
 * Both readers take off a sign where `low` is below zero, check the characters themselves, then
 * convert and compare with the bounds. Each refusal is the same nullopt, so a caller cannot tell
 * malformed text from a number out of range.
 */
#include "viewer/files/number_text.h"

#include <charconv>
#include <system_error>

namespace viewer {

namespace {
bool is_digit(char c) { return c >= '0' && c <= '9'; }

// `text` without its sign, and whether it was negative; a sign only if `signed_value`.
std::optional<std::string_view> unsigned_part(std::string_view text, bool signed_value, bool& negative) {
  negative = false;
  if (signed_value && !text.empty() && (text.front() == '-' || text.front() == '+')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  // Refuses a lone sign too: whole_number's loop would otherwise run over no digits and give 0.
  if (text.empty()) return std::nullopt;
  return text;
}
}  // namespace

std::optional<std::int64_t> whole_number(std::string_view text, std::int64_t low, std::int64_t high) {
  bool negative = false;
  const auto digits = unsigned_part(text, low < 0, negative);
  if (!digits) return std::nullopt;
  // The size of the number, held at BEYOND once it is past any bound an int64_t can have.
  constexpr std::uint64_t BEYOND = std::uint64_t{1} << 63;
  // Up to this size another digit fits: ten times it plus 9 is still below BEYOND. Above it the
  // size sticks at BEYOND, so a long row of digits cannot wrap round to a small number.
  constexpr std::uint64_t ROOM_FOR_A_DIGIT = (BEYOND - 10) / 10;
  std::uint64_t size = 0;
  for (const char c : *digits) {
    if (!is_digit(c)) return std::nullopt;
    size = size > ROOM_FOR_A_DIGIT ? BEYOND : size * 10 + static_cast<std::uint64_t>(c - '0');
  }
  if (size >= BEYOND) return std::nullopt;
  const std::int64_t value = negative ? -static_cast<std::int64_t>(size) : static_cast<std::int64_t>(size);
  if (value < low || value > high) return std::nullopt;
  return value;
}

std::optional<double> decimal_number(std::string_view text, double low, double high) {
  bool negative = false;
  const auto number = unsigned_part(text, low < 0, negative);
  if (!number) return std::nullopt;
  bool point = false;
  bool digit = false;
  // from_chars alone would also take "inf", "nan" or a second minus; this lets ".5" and "5."
  // through.
  for (const char c : *number) {
    if (c == '.' && !point) {
      point = true;
    } else if (is_digit(c)) {
      digit = true;
    } else {
      return std::nullopt;
    }
  }
  // A lone "." gets this far.
  if (!digit) return std::nullopt;
  double value = 0;
  const auto [end, error] =
      std::from_chars(number->data(), number->data() + number->size(), value, std::chars_format::fixed);
  if (error != std::errc{} || end != number->data() + number->size()) return std::nullopt;
  if (negative) value = -value;
  if (!(value >= low && value <= high)) return std::nullopt;
  return value;
}

}  // namespace viewer
