/*
 * Decides from a request's Host and Origin headers whether it belongs to the page served on this
 * connection. The Host check splits the header into host and port, then compares both with the
 * connection's local endpoint, without any name lookup. The Origin check is plain text comparison
 * against the Host header and doesn't validate that header itself, so the two checks complement
 * each other.
 */
#include "viewer/web/access/origin_check.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <optional>
#include <string>

namespace viewer {

namespace {

constexpr unsigned HTTP_PORT = 80;
constexpr unsigned HTTPS_PORT = 443;

struct HostAndPort {
  std::string_view host;
  unsigned port;
};

// "name:port", "1.2.3.4:port" or "[v6]:port"; without a port the browser means the scheme's.
std::optional<HostAndPort> split_host(std::string_view text, unsigned scheme_port) {
  std::string_view host;
  std::string_view rest;
  if (text.starts_with('[')) {
    const auto close = text.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    // For "[::1]:8080" the bracket closes at 4, so host is "::1" and rest is ":8080".
    host = text.substr(1, close - 1);
    rest = text.substr(close + 1);
  } else {
    const auto colon = text.find(':');
    host = text.substr(0, colon);
    rest = colon == std::string_view::npos ? std::string_view{} : text.substr(colon);
  }
  if (host.empty()) return std::nullopt;
  if (rest.empty()) return HostAndPort{host, scheme_port};
  if (rest.front() != ':' || rest.size() == 1) return std::nullopt;
  const auto digits = rest.substr(1);
  unsigned port = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), port);
  // Checking the end rejects trailing text such as "80x"; 70000 fits an unsigned, so the range
  // needs its own test.
  if (error != std::errc{} || end != digits.data() + digits.size() || port > 65535) return std::nullopt;
  return HostAndPort{host, port};
}

bool equal_ignoring_case(std::string_view a, std::string_view b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    // tolower is undefined for negative values, which a plain char can hold.
    return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
  });
}

// An IPv4 client of a dual-stack socket shows as ::ffff:a.b.c.d.
boost::asio::ip::address plain(const boost::asio::ip::address& address) {
  if (address.is_v6() && address.to_v6().is_v4_mapped()) {
    return boost::asio::ip::make_address_v4(boost::asio::ip::v4_mapped, address.to_v6());
  }
  return address;
}

}  // namespace

bool host_is_allowed(std::string_view host_header, const boost::asio::ip::tcp::endpoint& reached, bool encrypted) {
  const auto parsed = split_host(host_header, encrypted ? HTTPS_PORT : HTTP_PORT);
  if (!parsed || parsed->port != reached.port()) return false;
  const auto local = plain(reached.address());
  if (equal_ignoring_case(parsed->host, "localhost")) return local.is_loopback();

  boost::system::error_code error;
  const auto named = boost::asio::ip::make_address(std::string(parsed->host), error);
  return !error && plain(named) == local;
}

bool origin_is_allowed(std::string_view origin_header, std::string_view host_header, bool encrypted) {
  const std::string_view scheme = encrypted ? "https://" : "http://";
  if (origin_header.size() <= scheme.size() || !equal_ignoring_case(origin_header.substr(0, scheme.size()), scheme)) {
    return false;
  }
  return equal_ignoring_case(origin_header.substr(scheme.size()), host_header);
}

}  // namespace viewer
