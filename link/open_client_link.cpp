#include <cstdio>

#include "link/link.h"
#include "link/link_messages.h"
#include "platform/console.h"

namespace {

// Port 0 would have the system pick a port that nobody is told, and no client could ever
// connect: it is refused like the ports past 16 bits.
inline constexpr int LOWEST_PORT = 1;
inline constexpr int HIGHEST_PORT = 65535;

}  // namespace

SOCKET open_client_link(int port) {
  WSADATA wsa_data;
  const int started = WSAStartup(MAKEWORD(2, 2), &wsa_data);
  if (started != 0) {
    print_line_now(WSASTARTUP_FAILED, started);
    return INVALID_SOCKET;
  }

  addrinfo hints{};
  hints.ai_flags = AI_PASSIVE;
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_protocol = IPPROTO_TCP;

  char port_text[12];
  std::snprintf(port_text, sizeof port_text, "%d", port);

  // Some lookups take a number beyond 16 bits modulo 65536 and would listen on another
  // port than the one printed; such a port is refused as the unknown service it is.
  addrinfo* addresses = nullptr;
  const int looked_up =
      (port < LOWEST_PORT || port > HIGHEST_PORT) ? EAI_SERVICE : getaddrinfo(nullptr, port_text, &hints, &addresses);
  if (looked_up != 0) {
    print_line_now(GETADDRINFO_FAILED, looked_up);
    WSACleanup();
    return INVALID_SOCKET;
  }

  const SOCKET listening = socket(addresses->ai_family, addresses->ai_socktype, addresses->ai_protocol);
  if (listening == INVALID_SOCKET) {
    const int error = WSAGetLastError();
    print_line_now(SOCKET_FAILED, static_cast<long>(error));
    freeaddrinfo(addresses);
    WSACleanup();
    return INVALID_SOCKET;
  }

  // Without it a restart has to wait out TIME_WAIT; the bind still reports a live port.
  (void)allow_quick_rebind(listening);

  if (bind(listening, addresses->ai_addr, static_cast<socklen_t>(addresses->ai_addrlen)) == SOCKET_ERROR) {
    const int error = WSAGetLastError();
    print_line_now(BIND_FAILED, error);
    freeaddrinfo(addresses);
    closesocket(listening);
    WSACleanup();
    return INVALID_SOCKET;
  }
  freeaddrinfo(addresses);

  if (listen(listening, SOMAXCONN) == SOCKET_ERROR) {
    const int error = WSAGetLastError();
    print_line_now(LISTEN_FAILED, static_cast<long>(error));
    closesocket(listening);
    WSACleanup();
    return INVALID_SOCKET;
  }

  sockaddr peer{};
  socklen_t peer_length = sizeof peer;
  const SOCKET client = accept(listening, &peer, &peer_length);
  if (client == INVALID_SOCKET) {
    const int error = WSAGetLastError();
    print_line_now(ACCEPT_FAILED, error);
    closesocket(listening);
    WSACleanup();
    return INVALID_SOCKET;
  }

  // One client per run: the listening socket is not closed here, and a later client may
  // wait in its backlog but is never accepted. On Windows the WSACleanup at the end of
  // the run closes it with the rest of the socket layer; on POSIX systems, where
  // WSACleanup does nothing, it is closed when the process exits.
  return client;
}
