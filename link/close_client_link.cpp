#include <chrono>

#include "link/link.h"

namespace {
// The client counts as done once it has sent nothing for this long...
inline constexpr int QUIET_MS = 200;
// ...and a client that keeps sending is not waited for beyond this.
inline constexpr std::chrono::seconds LINGER_LIMIT{5};
}  // namespace

void close_client_link(SOCKET client_socket) {
  // The end of the stream goes out behind the last frame.
  shutdown(client_socket, SD_SEND);

  char discarded[512];
  const auto give_up = std::chrono::steady_clock::now() + LINGER_LIMIT;
  while (std::chrono::steady_clock::now() < give_up) {
    fd_set readable;
    FD_ZERO(&readable);
    FD_SET(client_socket, &readable);
    timeval quiet{};
    quiet.tv_usec = QUIET_MS * 1000;
    // The first argument is the highest socket plus one; Windows Sockets ignores it.
    const int ready = select(static_cast<int>(client_socket) + 1, &readable, nullptr, nullptr, &quiet);
    if (ready == SOCKET_ERROR && last_call_was_interrupted()) continue;
    if (ready <= 0) break;
    const int count = static_cast<int>(recv(client_socket, discarded, sizeof discarded, 0));  // at most its size
    if (count == SOCKET_ERROR && last_call_was_interrupted()) continue;
    if (count <= 0) break;  // the client has closed its side, or the connection has failed
  }
  close_connection(client_socket);
}
