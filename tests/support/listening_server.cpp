/*
 * Appends the port as the last argument, starts the program, then waits in two stages, each with
 * its own STARTUP_LIMIT: for the announcement on standard output, then for the port to show as
 * listening.
 */
#include "support/listening_server.h"

#include <stdexcept>
#include <thread>

namespace harness {

void start_listening(ChildProcess& server, int port, std::vector<std::string> command) {
  command.push_back(std::to_string(port));
  server.start(std::move(command));
  if (!server.wait_for_output("Abriendo puerto " + std::to_string(port) + " en espera de un cliente...\n",
                              STARTUP_LIMIT))
    throw std::runtime_error("the server did not start listening; it printed: " + server.output());
  // The line is printed before the socket is opened: wait until the port is listening.
  const auto deadline = std::chrono::steady_clock::now() + STARTUP_LIMIT;
  while (std::chrono::steady_clock::now() < deadline) {
    if (port_is_listening(port)) return;
    // A process that has ended ends the wait early, and the error carries what it printed.
    if (!server.running()) break;
    std::this_thread::sleep_for(20ms);
  }
  throw std::runtime_error("the server is not listening; it printed: " + server.output());
}

}  // namespace harness
