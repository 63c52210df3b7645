// Start-up: the console's first lines, the port, restarts, and every set-up failure.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <netdb.h>
#include <cerrno>
#include <filesystem>

#include "support/session.h"

namespace harness {
namespace {

TEST(ServerStartup, PrintsItsLinesInOrderAndServesOneClient) {
  Session s;
  ASSERT_TRUE(s.client->wait_frames(3, STARTUP_LIMIT));
  // The port is echoed before any client arrives, and the other two lines follow once one
  // connects. The search below may match only at position 0, so this text must open the output,
  // while status marks may follow it.
  const std::string expected_start = "Abriendo puerto " + std::to_string(s.port) +
                                     " en espera de un cliente...\nSlave conectado.........\nThread iniciado \n";
  EXPECT_EQ(s.server.output().rfind(expected_start, 0), 0u) << s.server.output();

  // A second client is never served: it may queue, but receives nothing while the first is
  // sent frame after frame.
  FrameClient second(FrameClient::Options{});
  // The system can complete a connection that the server never accepts, so both outcomes are
  // allowed: a refusal ends this part, and a success must bring no bytes while the first client
  // gets 20 more frames.
  if (second.connect(s.port, std::chrono::milliseconds(2000))) {
    ASSERT_TRUE(s.client->wait_frames(s.client->frames() + 20, STARTUP_LIMIT));
    EXPECT_EQ(second.bytes(), 0u);
  }
  s.stop_and_check();
}

// Whatever the harness opens for itself must not reach the program it starts: a server
// holds its standard streams and its own sockets, and nothing else.
TEST(ServerStartup, HoldsNoDescriptorButItsStandardStreamsAndSockets) {
  if (is_windows(SERVER)) GTEST_SKIP() << "wine holds descriptors of its own";
  Session s;
  ASSERT_TRUE(s.client->wait_frames(1, STARTUP_LIMIT));
  // Each entry in this directory is a symbolic link named after the descriptor's number, and a
  // socket's link reads like "socket:[12345]".
  const std::filesystem::path descriptors = "/proc/" + std::to_string(s.server.pid()) + "/fd";
  for (const auto& entry : std::filesystem::directory_iterator(descriptors)) {
    const int fd = std::stoi(entry.path().filename().string());
    if (fd <= 2) continue;
    // A link that can't be read, such as that of a descriptor closed since the listing, sets the
    // error instead of throwing, and counts as a pass.
    std::error_code error;
    const std::string target = std::filesystem::read_symlink(entry.path(), error).string();
    EXPECT_TRUE(error || target.rfind("socket:", 0) == 0) << "descriptor " << fd << " is " << target;
  }
  s.stop_and_check();
}

// Both runs use one port, and the second starts as soon as the first has exited, when the system
// may still remember the old connection. Waiting for the exit in each round matters: a server
// still running would hold the port against the next.
TEST(ServerStartup, SamePortWorksAgainRightAfterARun) {
  const int port = free_port();
  for (int run = 0; run < 2; ++run) {
    ChildProcess server;
    start_listening(server, port);
    FrameClient client;
    ASSERT_TRUE(client.connect(port, STARTUP_LIMIT));
    ASSERT_TRUE(client.wait_frames(1, STARTUP_LIMIT));
    ASSERT_TRUE(client.send("end"));
    ASSERT_TRUE(client.wait_closed(EXIT_LIMIT));
    EXPECT_EQ(server.wait_exit(), std::optional<int>(0)) << "run " << run << ": " << server.output();
  }
}

// The code a failed lookup of an unknown service reports on this platform.
int unknown_service_code() { return is_windows(SERVER) ? 10109 : EAI_SERVICE; }

// Pairs an argument with the port number the server prints for it. They differ where the text
// doesn't start with a number: "abc", "--help" and the empty argument all print 0.
struct BadPort {
  const char* argument;
  const char* printed;
};

class ServerPortRange : public ::testing::TestWithParam<BadPort> {};

// The port line comes before the lookup, so it appears even for a refused port. The whole output
// is compared, so a bind error or any further line would fail the case.
TEST_P(ServerPortRange, PortsOutsideOneToSixteenBitsAreRefusedAsUnknownServices) {
  ChildProcess server(command_of(SERVER, {GetParam().argument}));
  const auto status = server.wait_exit(STARTUP_LIMIT);
  const std::string expected =
      std::string("Abriendo puerto ") + GetParam().printed +
      " en espera de un cliente...\ngetaddrinfo failed: " + std::to_string(unknown_service_code()) + "\n";
  EXPECT_EQ(server.output(), expected);
  EXPECT_EQ(status, std::optional<int>(1));
}

INSTANTIATE_TEST_SUITE_P(Ports, ServerPortRange,
                         ::testing::Values(BadPort{"65536", "65536"}, BadPort{"70000", "70000"}, BadPort{"-1", "-1"},
                                           BadPort{"-65535", "-65535"}, BadPort{"2147483647", "2147483647"},
                                           BadPort{"0", "0"}, BadPort{"abc", "0"}, BadPort{"", "0"},
                                           BadPort{"--help", "0"}),
                         [](const auto& info) {
                           // Test names may hold only letters, digits and underscores and can't be
                           // empty, so "-1" becomes "minus1", "--help" becomes "minusminushelp"
                           // and the empty argument becomes "empty".
                           const std::string argument = info.param.argument;
                           if (argument.empty()) return std::string("empty");
                           std::string name;
                           for (const char c : argument) name += c == '-' ? std::string("minus") : std::string(1, c);
                           return name;
                         });

TEST(ServerStartup, OnlyTheFirstArgumentIsThePortAndTrailingTextIsIgnored) {
  const int port = free_port();
  // The port's digits are followed by an "x", and two more arguments come after it. Connecting on
  // the plain number shows that neither changes the port.
  ChildProcess server(command_of(SERVER, {std::to_string(port) + "x", "4000", "ignored"}));
  ASSERT_TRUE(server.wait_for_output("Abriendo puerto " + std::to_string(port) + " en espera", STARTUP_LIMIT))
      << server.output();
  FrameClient client;
  ASSERT_TRUE(client.connect(port, STARTUP_LIMIT));
  ASSERT_TRUE(client.wait_frames(1, STARTUP_LIMIT));
  client.send("end");
  EXPECT_EQ(server.wait_exit(), std::optional<int>(0));
}

TEST(ServerStartup, ABusyPortIsABindFailure) {
  const int port = free_port();
  // The test itself holds the port on all local addresses. It listens as well as binds, since on
  // Linux a listening socket blocks a second bind even when address reuse is set on both.
  const int holder = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_ANY);
  address.sin_port = htons(static_cast<uint16_t>(port));
  ASSERT_EQ(bind(holder, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(listen(holder, 1), 0);

  ChildProcess server(command_of(SERVER, {std::to_string(port)}));
  const auto status = server.wait_exit(STARTUP_LIMIT);
  // The holder is closed only after the server has exited, so the port stays busy through the
  // whole attempt.
  close(holder);
  // Winsock has its own number for an address in use, so the expected line depends on how the
  // server was built.
  const int in_use = is_windows(SERVER) ? 10048 : EADDRINUSE;
  EXPECT_EQ(server.output(), "Abriendo puerto " + std::to_string(port) +
                                 " en espera de un cliente...\nbind failed with error: " + std::to_string(in_use) +
                                 "\n");
  EXPECT_EQ(status, std::optional<int>(1));
}

TEST(ServerStartup, AReceiverThatCannotStartEndsTheRunWithItsOwnLine) {
  if (is_emulated(SERVER)) GTEST_SKIP() << "the limits would fall on the emulator, not on the program";
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "sanitizers need the address space this test takes away";
#endif
  // A new thread's stack is as large as the stack limit; an address-space limit below
  // it makes the thread's creation fail while the process itself still runs.
  const int port = free_port();
  // The stack limit is 2 GiB and the address space 1 GiB, so a default thread stack can't fit.
  ChildProcess server(command_of(SERVER, {std::to_string(port)}),
                      {.output = Launch::Output::separate,
                       .environment = {},
                       .limits = {{RLIMIT_STACK, 2ul << 30}, {RLIMIT_AS, 1ul << 30}}});
  ASSERT_TRUE(server.wait_for_output("en espera de un cliente...\n", STARTUP_LIMIT)) << server.output();
  FrameClient client;
  // The connection has to succeed first, because the server reports its client before it tries to
  // start the thread.
  ASSERT_TRUE(client.connect(port, STARTUP_LIMIT));
  const auto status = server.wait_exit(EXIT_LIMIT);
  // The search stops at the colon, so the reason printed after it may vary.
  EXPECT_NE(server.output().find("Slave conectado.........\nNo se pudo iniciar el thread (pthread_create): "),
            std::string::npos)
      << server.output();
  EXPECT_EQ(server.output().find("Thread iniciado"), std::string::npos);
  EXPECT_EQ(status, std::optional<int>(1));
  // The client must see the connection end too, not just the process exit with 1.
  EXPECT_TRUE(client.wait_closed(EXIT_LIMIT)) << "the connection is closed";
}

}  // namespace
}  // namespace harness
