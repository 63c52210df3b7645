#include <cerrno>
#include <cstdio>

#include "grid/grid.h"
#include "link/link.h"
#include "link/link_messages.h"
#include "link/receive_handling.h"
#include "link/receiver_state.h"
#include "platform/console.h"

ReceiveOutcome handle_received_message(const char* area, int count, SpotCommand& spot) {
  const int receive_error = errno;  // the failed receive's cause, kept across the print
  print_line_now(RECEIVE_LINE, count, area);

  // A closed or failed connection returns at once from every later receive: the
  // receiver ends here instead of spinning on it.
  if (count < 0) {
    errno = receive_error;
    std::perror(RECEIVE_ERROR);
    note_link_lost();
    return ReceiveOutcome::link_closed;
  }
  if (count == 0) {
    note_link_lost();
    return ReceiveOutcome::link_closed;
  }

  if (count >= SPOT_COMMAND_BYTES && area[0] == '$') {
    parse_spot_command(area, spot);
    print_line_now(SPOT_LINE, spot.spot_x, spot.spot_y);
    paint_spot(spot.spot_x, spot.spot_y, spot.spot_temperature);
  }
  return is_stop_command(area) ? ReceiveOutcome::stop_received : ReceiveOutcome::keep_receiving;
}
