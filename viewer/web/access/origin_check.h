#pragma once
// Who may steer the plate. The page's WebSocket paints and stops a real process, so it
// answers only the page the viewer itself serves:
//   - Host must name the address the browser actually reached (the connection's local
//     address, as an IP literal, or "localhost" when that address is a loopback one) and
//     the served port. A name is refused: a DNS rebinding trick sends its own name.
//   - Origin (sent by every browser on a WebSocket upgrade) must be exactly "http://"
//     ("https://" where the page is `encrypted`, over TLS) and that Host: another web site
//     open in the same browser sends its own origin.
// A Host without a port means the scheme's own: 80, or 443 over TLS.
// Where the page asks for a token (page_access.h), the token is the proof instead of the
// Host rule, and any name of this machine will do; the Origin rule holds all the same.

#include <boost/asio/ip/tcp.hpp>
#include <string_view>

namespace viewer {

bool host_is_allowed(std::string_view host_header, const boost::asio::ip::tcp::endpoint& reached, bool encrypted);
bool origin_is_allowed(std::string_view origin_header, std::string_view host_header, bool encrypted);

}  // namespace viewer
