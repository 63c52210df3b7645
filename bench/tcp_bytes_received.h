#pragma once
// What the kernel counts for a TCP connection: the payload bytes it has received so far,
// as they came over the wire (compressed, where the stream is). Linux only; in a file of its
// own since <linux/tcp.h> clashes with the <netinet/tcp.h> that Asio includes.

#include <cstdint>

// 0 where the kernel does not tell.
std::uint64_t tcp_bytes_received(int socket_descriptor);
