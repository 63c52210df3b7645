#pragma once
// Loopback connections for the end-to-end benchmark tools, on the project's socket layer.

#include "platform/sockets.h"

// Connects to 127.0.0.1:port, trying again for up to `patience_ms` while nobody listens
// yet. INVALID_SOCKET when it never succeeds.
SOCKET connect_loopback(int port, int patience_ms);

// Listens on 127.0.0.1:port and accepts one connection; the listening socket is closed
// after the accept. INVALID_SOCKET on failure, with the failing call printed.
SOCKET accept_one_on_loopback(int port);
