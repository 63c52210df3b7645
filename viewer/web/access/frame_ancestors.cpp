/*
 * Turns text into a lower-case origin or a message saying why not, and joins origins into a policy
 * header value. parse_frame_ancestor works from the left through scheme, host and port, and the
 * first part that does not fit ends it with a refusal. A bracketed host goes to Boost.Asio as
 * IPv6; any other must pass is_host_name, which also admits IPv4 addresses since they are digits
 * and dots. content_security_policy checks nothing itself, so its input must have been parsed
 * first.
 */
#include "viewer/web/access/frame_ancestors.h"

#include <algorithm>
#include <boost/asio/ip/address.hpp>
#include <cctype>
#include <charconv>

namespace viewer {

namespace {

constexpr std::string_view FORM = "expected an origin such as http://localhost:8888 (scheme://host[:port])";

bool is_name_character(char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '-' || c == '.'; }

// A DNS name: labels of letters, digits and inner hyphens, joined by dots.
bool is_host_name(std::string_view host) {
  if (host.empty() || host.size() > 253) return false;
  if (!std::all_of(host.begin(), host.end(), is_name_character)) return false;
  std::size_t start = 0;
  // The `<=` gives a trailing dot one more round: for "a." the second label starts at 2, the size,
  // is empty and is refused. Without a final dot, `start` ends at size + 1 and the loop stops.
  while (start <= host.size()) {
    const auto dot = std::min(host.find('.', start), host.size());
    const std::string_view label = host.substr(start, dot - start);
    if (label.empty() || label.size() > 63 || label.front() == '-' || label.back() == '-') return false;
    start = dot + 1;
  }
  return true;
}

bool is_port(std::string_view text) {
  unsigned port = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), port);
  // from_chars stops at the first non-digit and reports overflow as an error, so "80x" fails on
  // `end` and a huge number on `error`.
  return !text.empty() && error == std::errc{} && end == text.data() + text.size() && port >= 1 && port <= 65535;
}

}  // namespace

ParsedOrigin parse_frame_ancestor(std::string_view text) {
  const auto refuse = [&](std::string_view why) {
    return ParsedOrigin{{}, std::string(FORM) + ", got " + std::string(text) + ": " + std::string(why)};
  };
  // `rest`, `host` and `port` are views into this string, so it must stay unchanged while they are
  // in use. Refusals quote `text` as it was typed.
  std::string lower(text);
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); });
  std::string_view rest = lower;
  std::string_view scheme;
  for (const std::string_view known : {"http://", "https://"}) {
    if (rest.starts_with(known)) scheme = known;
  }
  if (scheme.empty()) return refuse("the scheme must be http:// or https://");
  rest.remove_prefix(scheme.size());

  std::string_view host = rest;
  std::string_view port;
  if (rest.starts_with('[')) {
    const auto close = rest.find(']');
    if (close == std::string_view::npos) return refuse("an IPv6 address must end with ]");
    host = rest.substr(0, close + 1);
    const std::string_view after = rest.substr(close + 1);
    if (!after.empty() && !after.starts_with(':')) return refuse("only a port may follow the host");
    if (!after.empty()) port = after.substr(1);
    boost::system::error_code not_v6;
    // The brackets are cut off first: "[::1]" has size 5, so three characters, "::1", are parsed.
    // The error code keeps a bad address from throwing.
    boost::asio::ip::make_address_v6(std::string(host.substr(1, host.size() - 2)), not_v6);
    if (not_v6) return refuse("not an IPv6 address between the brackets");
  } else {
    const auto colon = rest.find(':');
    if (colon != std::string_view::npos) {
      host = rest.substr(0, colon);
      port = rest.substr(colon + 1);
      if (port.empty()) return refuse("a colon must be followed by the port");
    }
    if (host.find_first_of("/?#") != std::string_view::npos || port.find_first_of("/?#") != std::string_view::npos) {
      return refuse("an origin has no path, query or fragment");
    }
    if (!is_host_name(host)) return refuse("the host must be a name or address, with no wildcard, quote or space");
  }
  if (!port.empty() && !is_port(port)) return refuse("the port must be a whole number from 1 to 65535");
  return {lower, {}};
}

std::string content_security_policy(const std::vector<std::string>& ancestors) {
  std::string policy = "default-src 'self'; img-src 'self' data: blob:; connect-src 'self'; frame-ancestors";
  // 'none' counts only when it stands alone, so it is never combined with an origin.
  if (ancestors.empty()) return policy + " 'none'";
  for (const std::string& origin : ancestors) policy += " " + origin;
  return policy;
}

}  // namespace viewer
