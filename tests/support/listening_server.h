#pragma once
// The server under test started on a port and waited for until it listens there.

#include <string>
#include <vector>

#include "support/child_process.h"
#include "support/ports.h"
#include "support/programs.h"

namespace harness {

// Starts `command` (the server under test unless told otherwise) with `port` as its
// argument and waits until it listens there. Throws, with what it printed, if it does not.
void start_listening(ChildProcess& server, int port, std::vector<std::string> command = command_of(SERVER));

// The server under test listening on a free port, waiting for its one client.
struct ListeningServer {
  int port = free_port();
  ChildProcess process;

  ListeningServer() { start_listening(process, port); }
};

}  // namespace harness
