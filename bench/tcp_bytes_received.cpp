/*
 * Reads the kernel's TCP_INFO record for the socket and returns its received-byte count.
 */
#include "tcp_bytes_received.h"

#include <linux/tcp.h>
#include <netinet/in.h>
#include <sys/socket.h>

std::uint64_t tcp_bytes_received(int socket_descriptor) {
  // Zeroed, so a counter that an older kernel does not fill reads 0.
  tcp_info info{};
  socklen_t length = sizeof info;
  if (getsockopt(socket_descriptor, IPPROTO_TCP, TCP_INFO, &info, &length) != 0) return 0;
  return info.tcpi_bytes_received;
}
