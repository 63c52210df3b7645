// The address rules: an ADDR:PORT read the one way, brackets and all, and a host and port
// written back so that an IPv6 literal can be told from its port. The command line's tests
// (viewer_command_line_test.cpp) hold the messages for what is refused.

#include "viewer/files/address_text.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

struct Typed {
  std::string text;
  std::optional<std::string> endpoint;  // as written back; nullopt: refused
};

void PrintTo(const Typed& typed, std::ostream* out) { *out << '"' << typed.text << '"'; }

class HttpAddresses : public testing::TestWithParam<Typed> {};

TEST_P(HttpAddresses, AreAnIpLiteralOrLocalhostAndADecimalPort) {
  const Typed& typed = GetParam();
  const auto read = viewer::parse_http_address(typed.text);
  ASSERT_EQ(read.has_value(), typed.endpoint.has_value());
  if (read) {
    EXPECT_EQ(viewer::host_and_port(read->address().to_string(), read->port()), *typed.endpoint);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Table, HttpAddresses,
    testing::Values(
        // IPv4, IPv6 in brackets (as an address to open has it) or bare, and localhost.
        Typed{"127.0.0.1:8080", "127.0.0.1:8080"}, Typed{"0.0.0.0:0", "0.0.0.0:0"}, Typed{"[::1]:8080", "[::1]:8080"},
        Typed{"::1:8080", "[::1]:8080"}, Typed{"[::]:65535", "[::]:65535"}, Typed{"localhost:08080", "127.0.0.1:8080"},
        // No port, a port out of range or not in decimal digits.
        Typed{"127.0.0.1", std::nullopt}, Typed{"127.0.0.1:", std::nullopt}, Typed{":8080", std::nullopt},
        Typed{"127.0.0.1:65536", std::nullopt}, Typed{"127.0.0.1:0x50", std::nullopt},
        Typed{"127.0.0.1:+80", std::nullopt}, Typed{"127.0.0.1:-1", std::nullopt},
        // A name other than localhost, half a bracket.
        Typed{"example.com:8080", std::nullopt}, Typed{"[::1:8080", std::nullopt}, Typed{"::1]:8080", std::nullopt},
        // Brackets are taken off whatever they hold.
        Typed{"[127.0.0.1]:8080", "127.0.0.1:8080"}));

TEST(HostAndPort, PutsOnlyAnIpv6LiteralInBrackets) {
  EXPECT_EQ(viewer::host_and_port("127.0.0.1", 27000), "127.0.0.1:27000");
  EXPECT_EQ(viewer::host_and_port("server.example", 1), "server.example:1");
  EXPECT_EQ(viewer::host_and_port("::1", 27000), "[::1]:27000");
  EXPECT_EQ(viewer::host_and_port("fe80::1%eth0", 27000), "[fe80::1%eth0]:27000");
}

TEST(HostAndPort, AreReadBackAsWrittenWithoutTheirBrackets) {
  for (const char* host : {"[::1]", "::1"}) EXPECT_EQ(viewer::without_brackets(host), "::1") << host;
  for (const char* host : {"[::1", "::1]", "[]x", "127.0.0.1"}) EXPECT_EQ(viewer::without_brackets(host), host);
  EXPECT_EQ(viewer::without_brackets("[]"), "");
}

}  // namespace
