#pragma once
// The viewer writes some of the page's modules from its own constants (the protocol, the
// colour maps); their texts go in as JavaScript string literals.

#include <string>
#include <string_view>

namespace viewer {

// A JavaScript string literal of `text`, our own plain text: quotes and backslashes are
// escaped so that nothing in it could end the literal.
inline std::string js_string_literal(std::string_view text) {
  std::string out = "\"";
  for (const char c : text) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

}  // namespace viewer
