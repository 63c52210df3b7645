#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>

#include "driver/driver.h"
#include "driver/driver_messages.h"
#include "driver/step_timing.h"
#include "grid/grid.h"
#include "link/link.h"
#include "link/receiver_state.h"
#include "platform/console.h"
#include "platform/threads.h"
#include "wire/wire.h"

int port_from_arguments(int argc, const char* const* argv) {
  if (argc < 2) return DEFAULT_SERVER_PORT;
  // Read as atoi reads it, but a number beyond the int range (where atoi is undefined)
  // is held at the nearest limit; the lookup then refuses it like any port past 65535.
  const long long value = std::strtoll(argv[1], nullptr, 10);
  return static_cast<int>(std::clamp<long long>(value, INT_MIN, INT_MAX));
}

int run_server(int port) {
  (void)use_binary_console();

  print_line_now(OPENING_PORT, port);

  // Lives for the whole run: the receiver reads it through its address.
  SOCKET client_socket = open_client_link(port);
  if (client_socket == INVALID_SOCKET) return EXIT_FAILURE;
  print_line_now(CLIENT_CONNECTED);

  // Before the receiver starts: a spot that it receives at once is painted on the start
  // state, not written over by it.
  init_grid();
  pthread_t receiver_thread;
  const int started = pthread_create(&receiver_thread, nullptr, command_receiver, &client_socket);
  if (started != 0) {
    print_line_now(RECEIVER_START_FAILED, started);
    closesocket(client_socket);
    WSACleanup();
    return EXIT_FAILURE;
  }
  print_line_now(RECEIVER_STARTED);

  const LoopResult result = simulation_loop(client_socket);

  print_timing_report(result.accumulated_step_time, result.iteration_count);
  print_line_now(WAITING_FOR_RECEIVER);
  // After "end" the receiver has left recv for good. After a failed send it may still be
  // waiting in it, and the shutdown wakes it, so the join cannot hang. (After "end" the
  // connection is left whole: the close below must not lose the last frames.)
  if (!stop_received()) shutdown(client_socket, SD_BOTH);
  pthread_join(receiver_thread, nullptr);
  print_line_now(CLOSING_SOCKET);
  close_client_link(client_socket);
  WSACleanup();
  return EXIT_SUCCESS;
}
