/*
 * Bounds the connections not yet let in. Each arrival first drops sessions that have ended or been
 * let in, then joins the back of the queue, and the front is turned away while the queue exceeds
 * the limit.
 */
#include "viewer/web/transport/pending_connections.h"

#include <algorithm>

#include "viewer/web/transport/http_session.h"
#include "viewer/web/transport/network_errors.h"

namespace viewer {

std::size_t PendingConnections::limit_for(unsigned long long descriptors) {
  if (descriptors == 0) return PENDING_CONNECTION_LIMIT;
  // The floor of 1 keeps a newcomer from being closed on arrival: 1 descriptor gives 1, 256 give
  // 128, 4096 give 1024.
  return static_cast<std::size_t>(std::clamp<unsigned long long>(descriptors / 2, 1, PENDING_CONNECTION_LIMIT));
}

void PendingConnections::arrived(const std::shared_ptr<HttpSession>& session, std::size_t limit) {
  // Sessions let in or ended since the last arrival go first: only those still waiting count.
  std::erase_if(waiting_, [](const std::weak_ptr<HttpSession>& weak) {
    const auto waiting = weak.lock();
    return !waiting || waiting->let_in();
  });
  waiting_.push_back(session);
  while (waiting_.size() > limit) {
    if (const auto oldest = waiting_.front().lock()) oldest->turn_away();
    waiting_.pop_front();
    report_network_failure(
        "more connections waiting to be let in than the viewer holds; closed the one waiting longest",
        "accepting a connection");
  }
}

}  // namespace viewer
