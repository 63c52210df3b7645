/*
 * Splits, checks and rewrites the addresses typed on the command line, using string tests and
 * Boost.Asio's parser of address literals. No name is looked up here. The two functions that look
 * for a problem return a sentence for the user, or an empty string when they have no objection.
 */
#include "viewer/files/address_text.h"

#include "viewer/files/number_text.h"

namespace viewer {

namespace asio = boost::asio;

std::string_view without_brackets(std::string_view host) {
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') return host.substr(1, host.size() - 2);
  return host;
}

std::string host_and_port(std::string_view host, std::uint16_t port) {
  // A colon can stand in an IPv6 literal but not in a host name or an IPv4 address. The host has
  // to come without brackets, or it would get a second pair.
  const bool ipv6_literal = host.find(':') != std::string_view::npos;
  const std::string name(host);
  return (ipv6_literal ? "[" + name + "]" : name) + ":" + std::to_string(port);
}

std::optional<asio::ip::tcp::endpoint> parse_http_address(const std::string& text) {
  // The last colon is the one before the port: "[::1]:8080" splits into "[::1]" and "8080".
  const auto colon = text.rfind(':');
  if (colon == std::string::npos || colon == 0) return std::nullopt;
  std::string host(without_brackets(std::string_view(text).substr(0, colon)));
  const auto port = whole_number(std::string_view(text).substr(colon + 1), 0, PORT_MAX);
  if (!port) return std::nullopt;
  // make_address takes literals and looks up no names, so this one name is replaced first.
  if (host == "localhost") host = "127.0.0.1";
  boost::system::error_code bad;
  const auto address = asio::ip::make_address(host, bad);
  if (bad) return std::nullopt;
  return asio::ip::tcp::endpoint(address, static_cast<std::uint16_t>(*port));
}

std::string cannot_serve_on(const asio::ip::address& address) {
  const bool broadcast = address.is_v4() && address.to_v4() == asio::ip::address_v4::broadcast();
  if (!address.is_multicast() && !broadcast) return {};
  return address.to_string() + " is a " + (broadcast ? "broadcast" : "multicast") +
         " address, on which no page can be served: give an address of this machine, 127.0.0.1 or 0.0.0.0";
}

std::string host_problem(const std::string& host) {
  if (host.empty()) return "--host needs a host name or address";
  if (host.find(':') == std::string::npos) return {};
  // Brackets are never part of an address; Windows' own parser takes "[::1]:27000" whole.
  if (host.find_first_of("[]") == std::string::npos) {
    boost::system::error_code not_v6;
    asio::ip::make_address_v6(host, not_v6);
    if (!not_v6) return {};
  }
  const auto colon = host.rfind(':');
  const std::string port = host.substr(colon + 1);
  const std::string name(without_brackets(std::string_view(host).substr(0, colon)));
  const bool digits = !port.empty() && port.find_first_not_of("0123456789") == std::string::npos;
  if (digits && !name.empty()) {
    return "--host " + host + " has a port in it: give the port with --port (--host " + name + " --port " + port + ")";
  }
  return "--host expects a host name or address, got " + host;
}

}  // namespace viewer
