#pragma once
// The socket operations that the link and the driver use, under their Windows Sockets
// names (WSAStartup, SOCKET, closesocket, WSAGetLastError, ...). On Windows these are
// the real Windows Sockets; elsewhere a thin layer of the same names sits on the system's
// own sockets. The header that supplies them is chosen by the build, per platform.

#include "native_sockets.h"

// Lets a server started again right after a run take its port back while the old
// connection lingers in TIME_WAIT. Windows allows that already, and its option of the
// same name would let another program take a live port, so there it does nothing.
int allow_quick_rebind(SOCKET listening_socket);

// Hands the connection up to `length` bytes, waiting at most `wait_ms` for it to take
// any. Returns how many it took (at least 1), 0 when it took none in that time, or
// SOCKET_ERROR when the connection failed. A peer that has gone away never raises a
// signal: it is a failure like any other. A call that returns 0 may leave its bytes in
// the system's hands (Windows finishes such a send in the background): call again with
// the same bytes to go on waiting; they are never sent twice.
int send_within(SOCKET socket, const char* data, int length, int wait_ms);

// Closes a connection that send_within has sent on, and releases what the sends held
// (on Windows, the event that a send waits on). Returns closesocket's result.
int close_connection(SOCKET socket);

// True when the last failed socket call on this thread was cut short by a signal and
// can simply be made again.
bool last_call_was_interrupted();

// Sets errno from a failed socket call's code (WSAGetLastError), for perror. POSIX
// sockets report through errno already. Windows Sockets leave errno alone, and the
// Windows C runtime has no message for their codes, so there a failure reads as an
// input/output error instead of "No error".
void set_errno_from_socket_error(int socket_error);
