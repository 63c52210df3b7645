#include "support/ports.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>

namespace harness {

namespace {

// The lowest port the system hands out as the local end of a client's connection.
int lowest_ephemeral_port() {
  std::ifstream range("/proc/sys/net/ipv4/ip_local_port_range");
  int lowest = 0;
  return range >> lowest && lowest > 21000 ? lowest : 32768;
}

}  // namespace

int free_port() {
  // Below the system's range of ephemeral ports, so that no client connection of a test
  // running beside this one can take the port between this choice and the program's bind;
  // drawn at random, so that tests choosing at the same moment rarely meet.
  static std::mt19937 random(static_cast<unsigned>(getpid()) * 2654435761u ^
                             static_cast<unsigned>(std::chrono::steady_clock::now().time_since_epoch().count()));
  std::uniform_int_distribution<int> candidates(20000, lowest_ephemeral_port() - 1);
  for (int attempt = 0; attempt < 1000; ++attempt) {
    const int port = candidates(random);
    const int s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_ANY);
    address.sin_port = htons(static_cast<uint16_t>(port));
    const bool free = bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    close(s);
    if (free) return port;
  }
  throw std::runtime_error("no free port");
}

bool port_is_listening(int port) {
  // Read from the kernel's socket table rather than probed: a probe would be the
  // server's one client, or could take the port from under it.
  std::ifstream table("/proc/net/tcp");
  char wanted[16];
  std::snprintf(wanted, sizeof wanted, ":%04X", port);
  std::string line;
  std::getline(table, line);
  while (std::getline(table, line)) {
    std::istringstream fields(line);
    std::string slot, local, remote, state;
    fields >> slot >> local >> remote >> state;
    if (state == "0A" && local.size() > 5 && local.compare(local.size() - 5, 5, wanted) == 0) return true;
  }
  return false;
}

}  // namespace harness
