// Which Host and Origin headers may steer the plate.

#include <gtest/gtest.h>

#include "viewer/web/access/origin_check.h"

namespace {

using boost::asio::ip::make_address;
using boost::asio::ip::tcp;
using viewer::host_is_allowed;
using viewer::origin_is_allowed;

// A Host passes if it names the address and port the connection arrived at, or "localhost" in any
// case where that address is a loopback one. This is why "localhost:8080" passes for both loopback
// endpoints but fails for the LAN address.
TEST(HostCheck, NamesOnlyTheAddressTheBrowserReached) {
  const tcp::endpoint loopback(make_address("127.0.0.1"), 8080);
  const tcp::endpoint loopback6(make_address("::1"), 8080);
  const tcp::endpoint lan(make_address("192.168.1.20"), 8080);
  // An IPv4 client of a dual-stack IPv6 socket shows up under this mapped form, while the browser
  // still sends the plain IPv4 address as Host, so the two must compare as equal.
  const tcp::endpoint lan_on_dual_stack(make_address("::ffff:192.168.1.20"), 8080);
  const tcp::endpoint port80(make_address("127.0.0.1"), 80);
  const tcp::endpoint port443(make_address("127.0.0.1"), 443);
  const struct {
    const char* host;
    const tcp::endpoint& reached;
    bool allowed;
    bool encrypted = false;  // over TLS: a Host without a port means 443
  } cases[] = {
      {"127.0.0.1:8080", loopback, true},
      {"localhost:8080", loopback, true},
      {"LocalHost:8080", loopback, true},
      {"[::1]:8080", loopback6, true},
      {"localhost:8080", loopback6, true},
      {"192.168.1.20:8080", lan, true},
      {"192.168.1.20:8080", lan_on_dual_stack, true},
      {"127.0.0.1", port80, true},
      {"127.0.0.1:8081", loopback, false},
      {"127.0.0.1", loopback, false},
      {"evil.example:8080", loopback, false},  // DNS rebinding
      {"localhost:8080", lan, false},
      {"127.0.0.2:8080", loopback, false},
      {"192.168.1.21:8080", lan, false},
      {"", loopback, false},
      {":8080", loopback, false},
      {"127.0.0.1:", loopback, false},
      {"127.0.0.1:80x", loopback, false},
      {"[::1:8080", loopback6, false},
      {"127.0.0.1:8080", loopback, true, true},
      {"127.0.0.1", port443, true, true},
      {"127.0.0.1", port80, false, true},
      {"127.0.0.1", port443, false},
  };
  for (const auto& c : cases) EXPECT_EQ(host_is_allowed(c.host, c.reached, c.encrypted), c.allowed) << c.host;
}

TEST(OriginCheck, MustBeThePageOfThatHost) {
  const struct {
    const char* origin;
    const char* host;
    bool allowed;
    bool encrypted = false;  // the page over TLS: its origin is https://
  } cases[] = {
      {"http://127.0.0.1:8080", "127.0.0.1:8080", true},
      {"HTTP://LOCALHOST:8080", "localhost:8080", true},
      {"http://[::1]:8080", "[::1]:8080", true},
      {"http://evil.example", "127.0.0.1:8080", false},
      {"http://localhost:8080", "127.0.0.1:8080", false},
      {"http://127.0.0.1:9090", "127.0.0.1:8080", false},
      {"https://127.0.0.1:8080", "127.0.0.1:8080", false},
      {"http://127.0.0.1:8080.evil.example", "127.0.0.1:8080", false},
      {"null", "127.0.0.1:8080", false},
      {"", "127.0.0.1:8080", false},
      {"http://", "", false},
      {"https://127.0.0.1:8080", "127.0.0.1:8080", true, true},
      {"HTTPS://LOCALHOST:8080", "localhost:8080", true, true},
      {"http://127.0.0.1:8080", "127.0.0.1:8080", false, true},
      {"https://evil.example", "127.0.0.1:8080", false, true},
      {"https://", "", false, true},
  };
  for (const auto& c : cases) EXPECT_EQ(origin_is_allowed(c.origin, c.host, c.encrypted), c.allowed) << c.origin;
}

}  // namespace
