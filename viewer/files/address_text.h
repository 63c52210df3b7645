#pragma once
// The one home of the viewer's address rules: how a host and an ADDR:PORT typed on the
// command line are read and checked, and how a host and port are written back. An IPv6
// literal is written in brackets before a port ("[::1]:27000"), as in an address to open;
// the brackets are never part of the host itself, so they are taken off wherever one is read.

#include <boost/asio/ip/address.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace viewer {

inline constexpr std::int64_t PORT_MAX = 65535;

// `host` without the brackets around it, if it has them: "[::1]" is "::1".
std::string_view without_brackets(std::string_view host);
// "HOST:PORT", an IPv6 literal in brackets: what to connect to, as a message names it.
std::string host_and_port(std::string_view host, std::uint16_t port);

// "ADDR:PORT" (an IP literal, "[v6]" or "localhost"); nullopt when it is not one.
std::optional<boost::asio::ip::tcp::endpoint> parse_http_address(const std::string& text);
// Why a page cannot be served on `address`, or empty: a browser opens a page from one machine
// (multicast and broadcast name many, and no connection is ever made to one).
std::string cannot_serve_on(const boost::asio::ip::address& address);
// Why `host` (brackets taken off) is not a host name or address for --host, or empty. The
// port goes apart, with --port: "127.0.0.1:27000" would be taken for a name and connected to
// on the port of --port.
std::string host_problem(const std::string& host);

}  // namespace viewer
