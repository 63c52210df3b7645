#include <chrono>
#include <climits>

#include "link/link.h"
#include "link/receiver_state.h"

namespace {
// How long one wait for the connection lasts; between waits the sender looks at whether
// the session is stopping.
inline constexpr int SEND_WAIT_MS = 200;
// A stopping session gives up on a client that has taken nothing for this long.
inline constexpr std::chrono::seconds STALLED_CLIENT_LIMIT{5};
}  // namespace

bool send_frame(SOCKET client_socket, const std::uint8_t* frame, std::size_t length) {
  const char* next = reinterpret_cast<const char*>(frame);
  std::size_t left = length;
  auto last_progress = std::chrono::steady_clock::now();
  while (left > 0) {
    const int chunk = left > static_cast<std::size_t>(INT_MAX) ? INT_MAX : static_cast<int>(left);
    const int taken = send_within(client_socket, next, chunk, SEND_WAIT_MS);
    if (taken == SOCKET_ERROR) return false;
    const auto now = std::chrono::steady_clock::now();
    if (taken > 0) {
      next += taken;
      left -= static_cast<std::size_t>(taken);
      last_progress = now;
    } else if ((stop_received() || link_lost()) && now - last_progress >= STALLED_CLIENT_LIMIT) {
      return false;
    }
  }
  return true;
}
