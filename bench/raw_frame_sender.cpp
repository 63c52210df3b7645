// Sends 250,000-byte frames to one reader on 127.0.0.1 as fast as it takes them, and
// nothing else: the cost of the send alone, for comparison with the server's loop.
//
//   heatplate-raw-sender PORT
//
// Each frame goes out through the same socket call as the server's frames, continued
// until the whole frame is taken. Ends when the reader closes; prints the frame count.

#include <cstdio>
#include <cstdlib>

#include "bench/loopback.h"
#include "grid/grid.h"

namespace {
constexpr int SEND_WAIT_MS = 1000;
FrameBuffer frame;
}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s PORT\n", argv[0]);
    return 2;
  }
  WSADATA wsa_data;
  if (WSAStartup(MAKEWORD(2, 2), &wsa_data) != 0) return 1;
  const SOCKET connection = accept_one_on_loopback(std::atoi(argv[1]));
  if (connection == INVALID_SOCKET) return 1;

  for (std::size_t k = 0; k < frame.size(); ++k) frame[k] = static_cast<std::uint8_t>(k * 7);
  unsigned long long frames = 0;
  for (bool open = true; open;) {
    const char* next = reinterpret_cast<const char*>(frame.data());
    int left = static_cast<int>(frame.size());
    while (left > 0) {
      const int taken = send_within(connection, next, left, SEND_WAIT_MS);
      if (taken == SOCKET_ERROR) {
        open = false;
        break;
      }
      next += taken;
      left -= taken;
    }
    if (left == 0) ++frames;
  }
  std::printf("frames_sent %llu\n", frames);
  closesocket(connection);
  WSACleanup();
  return 0;
}
