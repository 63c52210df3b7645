#pragma once
// The program: start-up, the simulation loop, step timing and the orderly shutdown.

#include <cstdint>

#include "platform/sockets.h"

// The port from the command line: the first argument as atoi reads it (held within the
// int range), DEFAULT_SERVER_PORT (wire/wire.h) without one.
int port_from_arguments(int argc, const char* const* argv);

// The whole run on `port`. Returns the process exit status: 0 after an orderly end,
// 1 when the link or the receiver thread could not be set up.
int run_server(int port);

struct LoopResult {
  std::int64_t iteration_count = 0;
  double accumulated_step_time = 0.0;
};

// Steps, encodes and sends a frame per iteration until "end" has been received or the
// connection is lost; the grid must be initialised. Allocates nothing.
LoopResult simulation_loop(SOCKET client_socket);
