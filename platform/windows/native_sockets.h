#pragma once
// Windows Sockets 2 itself: the names the server uses are the system's own.

#include <winsock2.h>
#include <ws2tcpip.h>
