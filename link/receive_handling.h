#pragma once
// What the receiver does with the result of one receive.

#include "link/commands.h"

enum class ReceiveOutcome {
  keep_receiving,
  stop_received,  // the message was "end"
  link_closed,    // the client closed its side, or the receive failed
};

// Prints the receive line (and, for a failed receive, the error line with the cause in
// errno), and for a spot command parses it into `spot`, prints its position and paints
// it. `area` holds `count` received bytes (count may be 0 or negative) and is
// zero-terminated at COMMAND_CAPACITY.
ReceiveOutcome handle_received_message(const char* area, int count, SpotCommand& spot);
