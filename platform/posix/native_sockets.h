#pragma once
// The Windows Sockets names that the server uses, on top of POSIX sockets. Only what the
// server needs is here; each does the POSIX equivalent of its Windows namesake.

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/select.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

using SOCKET = int;
inline constexpr SOCKET INVALID_SOCKET = -1;
inline constexpr int SOCKET_ERROR = -1;
inline constexpr int SD_SEND = SHUT_WR;
inline constexpr int SD_BOTH = SHUT_RDWR;

struct WSADATA {
  std::uint16_t wVersion;
  std::uint16_t wHighVersion;
};

inline constexpr std::uint16_t MAKEWORD(unsigned low, unsigned high) {
  return static_cast<std::uint16_t>((low & 0xFFu) | ((high & 0xFFu) << 8));
}

// POSIX sockets need no start-up; the record says which version is "running".
inline int WSAStartup(std::uint16_t version, WSADATA* data) {
  data->wVersion = version;
  data->wHighVersion = version;
  return 0;
}

inline int WSACleanup() { return 0; }

// The failed call's own error number: the system's errno value.
inline int WSAGetLastError() { return errno; }

inline int closesocket(SOCKET socket) { return close(socket); }
