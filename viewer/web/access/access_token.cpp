/*
 * Generates a random token, vets one supplied as text and compares two of them. The functions
 * share no state, only the length limits from the header. make_token does not call token_problem,
 * yet its 48 hex digits satisfy both the limits and the alphabet checked there.
 */
#include "viewer/web/access/access_token.h"

#include <array>
#include <system_error>

#include "platform/system_random.h"

namespace viewer {

namespace {
// Each byte becomes two characters, so a new value must keep twice this count within 16 to 128 for
// made tokens to still pass token_problem.
constexpr std::size_t TOKEN_BYTES = 24;

// These are the characters a URL leaves unreserved, so a token needs no percent-encoding.
bool allowed_in_token(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
         c == '_' || c == '~';
}
}  // namespace

std::string make_token() {
  std::array<unsigned char, TOKEN_BYTES> bytes{};
  if (const std::error_code error = platform::fill_with_system_random(bytes.data(), bytes.size())) {
    throw std::system_error(error, "the system's random generator");
  }
  constexpr std::string_view digits = "0123456789abcdef";
  std::string token;
  token.reserve(2 * bytes.size());
  for (const unsigned char byte : bytes) {
    // High half first: the byte 0xaf is written as "af".
    token += digits[byte >> 4];
    token += digits[byte & 0xf];
  }
  return token;
}

std::string token_problem(std::string_view token) {
  if (token.size() < TOKEN_LENGTH_MIN || token.size() > TOKEN_LENGTH_MAX) {
    return "must be " + std::to_string(TOKEN_LENGTH_MIN) + " to " + std::to_string(TOKEN_LENGTH_MAX) +
           " characters long, got " + std::to_string(token.size());
  }
  for (const char c : token) {
    if (!allowed_in_token(c)) return "may use only letters, digits and - . _ ~ (it goes into an address)";
  }
  return {};
}

bool tokens_match(std::string_view given, std::string_view expected) {
  // Every byte of `expected` is looked at whatever `given` holds: no early exit tells a
  // guesser how many of its first characters were right.
  unsigned difference = given.size() == expected.size() ? 0U : 1U;
  for (std::size_t i = 0; i < expected.size(); ++i) {
    // Past the end of `given` a zero stands in, which cannot produce a match because the unequal
    // lengths have already set `difference`.
    const unsigned char other = i < given.size() ? static_cast<unsigned char>(given[i]) : 0U;
    difference |= static_cast<unsigned>(other ^ static_cast<unsigned char>(expected[i]));
  }
  return difference == 0;
}

}  // namespace viewer
