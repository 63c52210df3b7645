#include <poll.h>

#include "platform/sockets.h"

int allow_quick_rebind(SOCKET listening_socket) {
  const int on = 1;
  return setsockopt(listening_socket, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
}

int send_within(SOCKET socket, const char* data, int length, int wait_ms) {
  for (;;) {
    pollfd ready{socket, POLLOUT, 0};
    const int polled = poll(&ready, 1, wait_ms);
    if (polled < 0) {
      if (errno == EINTR) continue;
      return SOCKET_ERROR;
    }
    if (polled == 0) return 0;
    // Never more than the connection takes now, so that the wait above is the only one.
    const ssize_t taken = send(socket, data, static_cast<size_t>(length), MSG_DONTWAIT | MSG_NOSIGNAL);
    if (taken > 0) return static_cast<int>(taken);
    if (taken < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) continue;
    return SOCKET_ERROR;
  }
}

// Nothing but the descriptor is held for a send.
int close_connection(SOCKET socket) { return closesocket(socket); }

bool last_call_was_interrupted() { return errno == EINTR; }

void set_errno_from_socket_error(int socket_error) { errno = socket_error; }
