#include <cstdio>
#include <cstring>

#include "grid/grid.h"
#include "link/link.h"
#include "link/link_messages.h"
#include "link/receive_handling.h"
#include "link/receiver_state.h"
#include "platform/console.h"
#include "platform/threads.h"

namespace {
// The receiver's own area: a receive fills it while the loop reads the published copy.
char receive_area[COMMAND_CAPACITY + 1];
SpotCommand last_spot;  // kept from one spot command to the next
}  // namespace

void* command_receiver(void* client_socket_address) {
  const SOCKET client = *static_cast<const SOCKET*>(client_socket_address);
  for (;;) {
    std::memset(receive_area, 0, COMMAND_CAPACITY);
    publish_command_text(receive_area);
    // At most COMMAND_CAPACITY bytes: the count fits an int on every platform.
    const int count = static_cast<int>(recv(client, receive_area, COMMAND_CAPACITY, 0));
    if (count == SOCKET_ERROR) {
      if (last_call_was_interrupted()) continue;
      // The cause is taken at once, before anything else can replace it, for the error line.
      set_errno_from_socket_error(WSAGetLastError());
    }
    publish_command_text(receive_area);
    if (handle_received_message(receive_area, count, last_spot) != ReceiveOutcome::keep_receiving) break;
  }
  print_line_now(RECEIVER_ENDING);
  pthread_exit(nullptr);
  return nullptr;  // not reached; the Windows threads library does not declare that
}
