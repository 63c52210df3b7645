#include <cerrno>

#include "platform/sockets.h"

namespace {

// The one send under way. Windows has no per-call "do not wait" flag, and switching the
// socket to non-blocking mode would also change the receiver's recv on the same socket,
// so a bounded wait is an overlapped send that is waited for with a time limit. A send
// the limit cuts short stays under way, its bytes still owned by the system; the next
// call waits for it again instead of sending anything a second time. Only the one
// sending thread uses this, and close_connection releases it with the connection.
struct SendUnderWay {
  WSAEVENT done = WSA_INVALID_EVENT;
  WSAOVERLAPPED overlapped{};
  WSABUF bytes{};
  SOCKET socket = INVALID_SOCKET;
  bool pending = false;
};
SendUnderWay under_way;

// A cancelled send completes at once; this only bounds the wait for it.
inline constexpr DWORD CANCELLED_SEND_WAIT_MS = 1000;

// Starts an overlapped send of all of `data`: a frame in one call, which is also the
// fastest way under wine. Returns the bytes taken when it finished at once, 0 when it is
// under way, or SOCKET_ERROR.
int start_send(SOCKET socket, const char* data, int length) {
  if (under_way.done == WSA_INVALID_EVENT) {
    under_way.done = WSACreateEvent();
    if (under_way.done == WSA_INVALID_EVENT) return SOCKET_ERROR;
  }
  WSAResetEvent(under_way.done);
  under_way.overlapped = WSAOVERLAPPED{};
  under_way.overlapped.hEvent = under_way.done;
  under_way.bytes.buf = const_cast<char*>(data);
  under_way.bytes.len = static_cast<ULONG>(length);
  under_way.socket = socket;
  DWORD taken = 0;
  if (WSASend(socket, &under_way.bytes, 1, &taken, 0, &under_way.overlapped, nullptr) == 0)
    return static_cast<int>(taken);
  if (WSAGetLastError() != WSA_IO_PENDING) return SOCKET_ERROR;
  under_way.pending = true;
  return 0;
}

// Waits up to `wait_ms` for the send under way. Returns the bytes it took, 0 when it is
// still under way, or SOCKET_ERROR.
int finish_send(int wait_ms) {
  const DWORD waited = WSAWaitForMultipleEvents(1, &under_way.done, FALSE, static_cast<DWORD>(wait_ms), FALSE);
  if (waited == WSA_WAIT_TIMEOUT) return 0;
  if (waited == WSA_WAIT_FAILED) return SOCKET_ERROR;
  DWORD taken = 0;
  DWORD flags = 0;
  if (!WSAGetOverlappedResult(under_way.socket, &under_way.overlapped, &taken, FALSE, &flags)) {
    if (WSAGetLastError() == WSA_IO_INCOMPLETE) return 0;
    under_way.pending = false;
    return SOCKET_ERROR;
  }
  under_way.pending = false;
  return static_cast<int>(taken);
}

bool continues_send_under_way(SOCKET socket, const char* data) {
  return under_way.pending && under_way.socket == socket && under_way.bytes.buf == data;
}

}  // namespace

int allow_quick_rebind(SOCKET) { return 0; }

int send_within(SOCKET socket, const char* data, int length, int wait_ms) {
  if (length <= 0) return 0;
  if (under_way.pending && !continues_send_under_way(socket, data)) {
    // Other bytes than those under way: the earlier send must end first, or the two
    // could reach the connection out of order. Its bytes are not this call's.
    const int earlier = finish_send(wait_ms);
    if (earlier == SOCKET_ERROR) return SOCKET_ERROR;
    if (under_way.pending) return 0;
  }
  if (!under_way.pending) {
    const int taken = start_send(socket, data, length);
    if (taken != 0) return taken;
    if (!under_way.pending) return 0;
  }
  return finish_send(wait_ms);
}

int close_connection(SOCKET socket) {
  const int closed = closesocket(socket);
  if (under_way.done == WSA_INVALID_EVENT || (under_way.pending && under_way.socket != socket)) return closed;
  // The close cancels a send still under way on the socket, and the system writes its
  // outcome into the record when the cancel completes: the record is handed back only
  // after that, so that the next send cannot find it still in the system's hands.
  if (under_way.pending) (void)WSAWaitForMultipleEvents(1, &under_way.done, FALSE, CANCELLED_SEND_WAIT_MS, FALSE);
  WSACloseEvent(under_way.done);
  under_way = SendUnderWay{};
  return closed;
}

bool last_call_was_interrupted() { return WSAGetLastError() == WSAEINTR; }

void set_errno_from_socket_error(int) { errno = EIO; }
