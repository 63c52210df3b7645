#pragma once
// The texts a page's session has yet to write, in the order it writes them: the newest
// standing message of each kind (the role, the server's state, the pace, the recording's name)
// first, then the notices and answers for that page alone. A page that does not read is never
// held in memory for ever: a standing message replaces one of its kind not yet written (only
// the newest matters, and it is never dropped: a page must learn that the server has ended),
// and past NOTICE_QUEUE_LIMIT notices waiting the oldest go.

#include <cstddef>
#include <deque>
#include <memory>
#include <string>
#include <vector>

namespace viewer {

// Notices are rare; past this many waiting, a page is not reading.
inline constexpr std::size_t NOTICE_QUEUE_LIMIT = 32;

class TextsWaiting {
 public:
  using Text = std::shared_ptr<const std::string>;

  // Its kind is its first word (message_kind, page_protocol.h).
  void add_standing(Text message);
  void add_notice(Text message);
  // The next to write, taken off; null when none waits.
  Text take_next();
  std::size_t size() const { return standing_.size() + notices_.size(); }

 private:
  std::vector<Text> standing_;  // one of each kind at most, in the order the kinds came
  std::deque<Text> notices_;    // oldest first
};

}  // namespace viewer
