#pragma once
// Ports for the programs the tests start: the one way a test picks a port for a program to
// listen on, or one that nothing listens on.

namespace harness {

// A TCP port that nothing listened on a moment ago, below the system's range of ephemeral
// ports: no test's client connection can take it before the program binds it.
int free_port();

// True when something listens on `port` on any local IPv4 address.
bool port_is_listening(int port);

}  // namespace harness
