// The frame sender and the close over a real loopback connection, on each platform's
// socket layer: a frame the system takes in many pieces still arrives whole, and closing
// a connection that frames were sent on leaves nothing of it held.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <thread>
#include <vector>

#include "link/link.h"
#include "platform/sockets.h"
#include "support/open_handles.h"

namespace {

// Both ends of one loopback connection; the listening socket is closed once accepted.
struct LoopbackPair {
  SOCKET sending = INVALID_SOCKET;
  SOCKET reading = INVALID_SOCKET;
};

LoopbackPair connect_pair(int reading_buffer_bytes) {
  LoopbackPair pair;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = 0;  // any free port
  const SOCKET listening = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  socklen_t length = sizeof address;
  if (listening == INVALID_SOCKET || bind(listening, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      listen(listening, 1) != 0 || getsockname(listening, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    ADD_FAILURE() << "no listening socket: " << WSAGetLastError();
    return pair;
  }
  pair.reading = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  if (reading_buffer_bytes > 0) {
    // Before the connect: the window that the connection offers is set from it.
    setsockopt(pair.reading, SOL_SOCKET, SO_RCVBUF, reinterpret_cast<const char*>(&reading_buffer_bytes),
               sizeof reading_buffer_bytes);
  }
  if (connect(pair.reading, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
    ADD_FAILURE() << "connect failed: " << WSAGetLastError();
  pair.sending = accept(listening, nullptr, nullptr);
  if (pair.sending == INVALID_SOCKET) ADD_FAILURE() << "accept failed: " << WSAGetLastError();
  closesocket(listening);
  return pair;
}

// Reads until the sender closes its side, `chunk` bytes at a time with a pause between
// reads: a client slower than the server.
std::vector<std::uint8_t> read_slowly(SOCKET socket, int chunk, std::chrono::microseconds pause) {
  std::vector<std::uint8_t> received;
  std::vector<char> buffer(static_cast<std::size_t>(chunk));
  for (;;) {
    const int count = recv(socket, buffer.data(), chunk, 0);
    if (count <= 0) break;
    received.insert(received.end(), buffer.begin(), buffer.begin() + count);
    std::this_thread::sleep_for(pause);
  }
  return received;
}

class Connection : public ::testing::Test {
 protected:
  void SetUp() override {
    WSADATA data;
    ASSERT_EQ(WSAStartup(MAKEWORD(2, 2), &data), 0);
  }
  void TearDown() override { WSACleanup(); }
};

// A run closes its one connection and ends; a close that keeps something of the
// connection's sends would leak it for every connection a longer-lived program made.
// First in the file: what the sends take is taken once per process, so the count must
// start before any earlier test has sent.
TEST_F(Connection, ClosingAConnectionThatFramesWereSentOnReleasesEverything) {
  // The socket layer may take what it needs for good on first use: a first connection,
  // with a plain send, takes that before the count.
  LoopbackPair warm_up = connect_pair(0);
  ASSERT_NE(warm_up.sending, INVALID_SOCKET);
  ASSERT_EQ(send(warm_up.sending, "x", 1, 0), 1);
  closesocket(warm_up.sending);
  closesocket(warm_up.reading);

  const int before = open_handle_count();
  ASSERT_GT(before, 0);
  LoopbackPair pair = connect_pair(0);
  ASSERT_NE(pair.sending, INVALID_SOCKET);
  const std::vector<std::uint8_t> frame(250000, 42);
  std::vector<std::uint8_t> received;
  std::thread reader([&] { received = read_slowly(pair.reading, 65536, std::chrono::microseconds(0)); });
  EXPECT_TRUE(send_frame(pair.sending, frame.data(), frame.size()));
  shutdown(pair.sending, SD_SEND);
  reader.join();
  EXPECT_EQ(received.size(), frame.size());
  EXPECT_EQ(close_connection(pair.sending), 0);
  closesocket(pair.reading);
  EXPECT_EQ(open_handle_count(), before);
}

// The system takes a frame in pieces when the connection cannot hold it all: a small
// send buffer and a reader that takes a little at a time. Every piece must follow the
// last, and the frame counts as sent only when all of it has been handed over.
TEST_F(Connection, AFrameSentInManyPiecesArrivesWholeAndInOrder) {
  constexpr int SMALL_BUFFER = 8 * 1024;
  LoopbackPair pair = connect_pair(SMALL_BUFFER);
  ASSERT_NE(pair.sending, INVALID_SOCKET);
  ASSERT_EQ(setsockopt(pair.sending, SOL_SOCKET, SO_SNDBUF, reinterpret_cast<const char*>(&SMALL_BUFFER),
                       sizeof SMALL_BUFFER),
            0);

  // Bytes that differ from one piece to the next, so a piece out of place shows.
  std::vector<std::uint8_t> frame(250000);
  for (std::size_t k = 0; k < frame.size(); ++k) frame[k] = static_cast<std::uint8_t>((k * 7 + k / 251) & 0xFF);

  std::vector<std::uint8_t> received;
  std::thread reader([&] { received = read_slowly(pair.reading, 4096, std::chrono::microseconds(500)); });
  const bool sent = send_frame(pair.sending, frame.data(), frame.size());
  shutdown(pair.sending, SD_SEND);
  reader.join();
  EXPECT_TRUE(sent);
  ASSERT_EQ(received.size(), frame.size());
  EXPECT_TRUE(received == frame) << "the frame arrived changed";
  close_connection(pair.sending);
  closesocket(pair.reading);
}

}  // namespace
