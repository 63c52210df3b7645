#include "bench/loopback.h"

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

namespace {

// The caller must release a non-null result with freeaddrinfo.
addrinfo* loopback_address(int port, bool passive) {
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_protocol = IPPROTO_TCP;
  hints.ai_flags = AI_NUMERICHOST | AI_NUMERICSERV | (passive ? AI_PASSIVE : 0);
  addrinfo* address = nullptr;
  if (getaddrinfo("127.0.0.1", std::to_string(port).c_str(), &hints, &address) != 0) return nullptr;
  return address;
}

}  // namespace

SOCKET connect_loopback(int port, int patience_ms) {
  addrinfo* address = loopback_address(port, false);
  if (address == nullptr) return INVALID_SOCKET;
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::milliseconds(patience_ms);
  SOCKET connection = INVALID_SOCKET;
  for (;;) {
    // Each try gets a new socket, since one whose connect failed can't portably be used again.
    connection = socket(address->ai_family, address->ai_socktype, address->ai_protocol);
    if (connection == INVALID_SOCKET) break;
    if (connect(connection, address->ai_addr, static_cast<socklen_t>(address->ai_addrlen)) == 0) break;
    closesocket(connection);
    connection = INVALID_SOCKET;
    // Checked after a try, so even a patience of 0 makes one attempt.
    if (std::chrono::steady_clock::now() >= give_up) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  freeaddrinfo(address);
  return connection;
}

SOCKET accept_one_on_loopback(int port) {
  addrinfo* address = loopback_address(port, true);
  if (address == nullptr) {
    std::printf("getaddrinfo failed for port %d\n", port);
    return INVALID_SOCKET;
  }
  const SOCKET listening = socket(address->ai_family, address->ai_socktype, address->ai_protocol);
  SOCKET connection = INVALID_SOCKET;
  if (listening == INVALID_SOCKET) {
    std::printf("socket failed: %d\n", WSAGetLastError());
  } else if ((void)allow_quick_rebind(listening),
             bind(listening, address->ai_addr, static_cast<socklen_t>(address->ai_addrlen)) != 0) {
    std::printf("bind failed: %d\n", WSAGetLastError());
  } else if (listen(listening, 1) != 0) {
    std::printf("listen failed: %d\n", WSAGetLastError());
  } else {
    connection = accept(listening, nullptr, nullptr);
    if (connection == INVALID_SOCKET) std::printf("accept failed: %d\n", WSAGetLastError());
  }
  // Reached on success too: the accepted connection is a socket of its own and stays open.
  if (listening != INVALID_SOCKET) closesocket(listening);
  freeaddrinfo(address);
  return connection;
}
