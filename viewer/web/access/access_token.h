#pragma once
// The secret that lets a browser in when the page is served beyond this machine: made at
// random at start, or given by the user, and compared without leaking how much matched.

#include <string>
#include <string_view>

namespace viewer {

// A token given by the user: long enough not to be guessed, short enough for an address.
inline constexpr std::size_t TOKEN_LENGTH_MIN = 16;
inline constexpr std::size_t TOKEN_LENGTH_MAX = 128;

// 192 bits from the system's random source, as 48 lowercase hex digits. Throws
// std::system_error if the system has no randomness to give.
std::string make_token();

// Empty if `token` is fit to use, otherwise why not (never quoting the token itself).
std::string token_problem(std::string_view token);

// True if the two are the same; the time taken depends on `expected`'s length only.
bool tokens_match(std::string_view given, std::string_view expected);

}  // namespace viewer
