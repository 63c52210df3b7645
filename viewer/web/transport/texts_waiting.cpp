/*
 * Holds a session's unwritten texts in two queues, standing messages and notices. take_next
 * empties the standing ones first, so a notice waits while any standing message does.
 */
#include "viewer/web/transport/texts_waiting.h"

#include <algorithm>
#include <utility>

#include "viewer/web/protocol/page_protocol.h"

namespace viewer {

void TextsWaiting::add_standing(Text message) {
  const std::string_view kind = message_kind(*message);
  const auto same_kind = std::find_if(standing_.begin(), standing_.end(),
                                      [&](const Text& waiting) { return message_kind(*waiting) == kind; });
  // The newer message takes the old one's place in the order, not the back.
  if (same_kind != standing_.end()) {
    *same_kind = std::move(message);
  } else {
    standing_.push_back(std::move(message));
  }
}

void TextsWaiting::add_notice(Text message) {
  // Dropping before adding keeps at most 32 waiting, the new one included.
  if (notices_.size() >= NOTICE_QUEUE_LIMIT) notices_.pop_front();
  notices_.push_back(std::move(message));
}

TextsWaiting::Text TextsWaiting::take_next() {
  Text next;
  if (!standing_.empty()) {
    next = std::move(standing_.front());
    standing_.erase(standing_.begin());
  } else if (!notices_.empty()) {
    next = std::move(notices_.front());
    notices_.pop_front();
  }
  return next;
}

}  // namespace viewer
