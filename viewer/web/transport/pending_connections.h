#pragma once
// The page's connections that have not been let in yet: no request on them has shown the
// token (or, where none is asked for, none has been read whole). Anyone who reaches the port
// can open such connections, as many as they like, and each holds a descriptor. So they are
// held to a share of the descriptors the viewer may open, and past it the one that has waited
// longest is closed: idle or trickling connections cannot keep the page from those who come
// with the token, however many are opened, while a browser's request, which comes at once,
// is let in long before its connection would be the oldest.

#include <cstddef>
#include <deque>
#include <memory>

namespace viewer {

class HttpSession;

// The most newcomers held at once, whatever the descriptors: a classroom opening the page
// together makes a few hundred, each let in within moments.
inline constexpr std::size_t PENDING_CONNECTION_LIMIT = 1024;

class PendingConnections {
 public:
  // The most newcomers held when the viewer may open `descriptors` (0: no limit): at most
  // half, so that those let in and the viewer's own files and sockets keep the rest.
  static std::size_t limit_for(unsigned long long descriptors);

  // A connection just accepted. Past `limit`, the newcomers that have waited longest are closed.
  void arrived(const std::shared_ptr<HttpSession>& session, std::size_t limit);

 private:
  std::deque<std::weak_ptr<HttpSession>> waiting_;  // oldest first
};

}  // namespace viewer
