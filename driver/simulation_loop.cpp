#include <cstdio>

#include "driver/driver.h"
#include "driver/driver_messages.h"
#include "driver/step_timing.h"
#include "grid/grid.h"
#include "link/link.h"
#include "link/receiver_state.h"
#include "platform/console.h"
#include "platform/cpu_time.h"

namespace {

void print_status_mark() {
  char text[COMMAND_CAPACITY + 1];
  read_command_text(text);
  if (text[0] != '\0') {
    print_line(STATUS_WITH_COMMAND, text);
  } else {
    print_line(STATUS_IDLE);
  }
}

}  // namespace

LoopResult simulation_loop(SOCKET client_socket) {
  LoopResult result;
  for (;;) {
    print_status_mark();
    std::fflush(nullptr);

    // The readings enclose the step alone: the encoding and the send are not the step's.
    const double start_reading = user_cpu_seconds();
    relax_step();
    const double end_reading = user_cpu_seconds();
    encode_frame();
    result.accumulated_step_time = accumulate_step_time(result.accumulated_step_time, start_reading, end_reading);

    if (!send_frame(client_socket, frame_buffer.data(), frame_buffer.size())) note_link_lost();
    ++result.iteration_count;

    // "end" that arrives during an iteration still lets that iteration finish and count.
    if (stop_received() || link_lost()) break;
  }
  return result;
}
