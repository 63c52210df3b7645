#pragma once
// The server's connection to its one client: the listening socket and the accept, the
// receiver thread that takes the client's commands, and the frame sender. What the
// receiver shares with the simulation loop is in link/receiver_state.h.
//
// The commands and their limits are the wire's (wire/wire.h).

#include <cstddef>
#include <cstdint>

#include "platform/sockets.h"
#include "wire/wire.h"

// Starts the socket layer, listens on every local IPv4 address at `port` and waits for
// one client. Returns its connection, or INVALID_SOCKET after a failure, whose line has
// then been printed and everything acquired released (the socket layer included).
SOCKET open_client_link(int port);

// The receiver thread's routine; its argument is the address of the client's SOCKET,
// read once at the start. It ends its thread after "end", or when the client has closed
// its side or the connection has failed.
void* command_receiver(void* client_socket_address);

// Sends the whole frame, continuing partial sends. Returns false when the connection has
// failed, or when the session is stopping and the client has taken no byte for a while
// (a stop must always be possible, even with a client that no longer reads).
bool send_frame(SOCKET client_socket, const std::uint8_t* frame, std::size_t length);

// Closes the client's connection without losing what was sent on it. A connection that
// is closed while client bytes lie unread in it is reset, and the reset throws away
// whatever of the last frames the system has not yet delivered. So the sending side is
// ended first (the client sees the end of the stream right after the last frame), and
// what the client still sends is read and dropped until it closes its side, falls quiet
// for a moment or a few seconds have passed; only then is the socket closed.
void close_client_link(SOCKET client_socket);
