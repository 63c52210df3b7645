#pragma once
// Loopback ports for the end-to-end tests.

namespace harness {

// A TCP port on the loopback that nothing listened on a moment ago.
int free_port();

// True when something listens on `port` on any local IPv4 address.
bool port_is_listening(int port);

}  // namespace harness
