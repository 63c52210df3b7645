// Reads frames from a server on 127.0.0.1 as fast as they come and reports the rate:
//
//   heatplate-frame-reader PORT SECONDS [--end]
//
// After a short warm-up it counts the bytes of SECONDS seconds and prints
// "frames_per_second F". With --end it then sends the stop command, reads on until the
// server closes, and prints how many frames came in all and whether they were whole.

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "bench/loopback.h"
#include "grid/grid.h"

namespace {

constexpr auto WARM_UP = std::chrono::milliseconds(500);
constexpr int CONNECT_PATIENCE_MS = 10000;
constexpr auto CLOSE_PATIENCE = std::chrono::seconds(10);

char receive_buffer[1 << 20];

// One receive; the byte count, 0 when the server has closed, -1 on failure.
long long receive_some(SOCKET connection) {
  for (;;) {
    const int got = recv(connection, receive_buffer, static_cast<int>(sizeof receive_buffer), 0);
    if (got == SOCKET_ERROR && last_call_was_interrupted()) continue;
    return got == SOCKET_ERROR ? -1 : got;
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s PORT SECONDS [--end]\n", argv[0]);
    return 2;
  }
  const int port = std::atoi(argv[1]);
  const double seconds = std::atof(argv[2]);
  const bool send_end = argc > 3 && std::strcmp(argv[3], "--end") == 0;

  WSADATA wsa_data;
  if (WSAStartup(MAKEWORD(2, 2), &wsa_data) != 0) return 1;
  const SOCKET connection = connect_loopback(port, CONNECT_PATIENCE_MS);
  if (connection == INVALID_SOCKET) {
    std::printf("could not connect to 127.0.0.1:%d\n", port);
    return 1;
  }

  using clock = std::chrono::steady_clock;
  std::uint64_t total = 0;
  const auto warm_until = clock::now() + WARM_UP;
  while (clock::now() < warm_until) {
    const long long got = receive_some(connection);
    if (got <= 0) {
      std::printf("the connection ended during the warm-up\n");
      return 1;
    }
    total += static_cast<std::uint64_t>(got);
  }

  std::uint64_t measured = 0;
  const auto start = clock::now();
  const auto stop = start + std::chrono::duration_cast<clock::duration>(std::chrono::duration<double>(seconds));
  auto now = start;
  while (now < stop) {
    const long long got = receive_some(connection);
    if (got <= 0) {
      std::printf("the connection ended during the measurement\n");
      return 1;
    }
    measured += static_cast<std::uint64_t>(got);
    now = clock::now();
  }
  total += measured;
  const double elapsed = std::chrono::duration<double>(now - start).count();
  std::printf("frames_per_second %.1f\n", static_cast<double>(measured) / static_cast<double>(FRAME_BYTES) / elapsed);

  int status = 0;
  if (send_end) {
    static const char stop_command[] = "end";
    if (send_within(connection, stop_command, 3, 1000) != 3) {
      std::printf("could not send the stop command\n");
      status = 1;
    }
    const auto give_up = clock::now() + CLOSE_PATIENCE;
    long long got = 0;
    while ((got = receive_some(connection)) > 0 && clock::now() < give_up) total += static_cast<std::uint64_t>(got);
    if (got != 0) {
      std::printf("the server did not close the connection after the stop command\n");
      status = 1;
    }
    const bool whole = total % FRAME_BYTES == 0;
    std::printf("frames_total %llu%s\n", static_cast<unsigned long long>(total / FRAME_BYTES),
                whole ? " (whole frames)" : " (NOT whole frames)");
    if (!whole) status = 1;
  }
  closesocket(connection);
  WSACleanup();
  return status;
}
