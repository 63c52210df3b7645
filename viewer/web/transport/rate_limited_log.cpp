/*
 * Writes a line at once when its kind is new, and counts repeats until an interval has passed
 * since that kind was last written. There is no timer: counts that fall due go out at the next
 * write of any line, or at flush, which the destructor calls. The stream must therefore outlive
 * the log.
 */
#include "viewer/web/transport/rate_limited_log.h"

#include <algorithm>

namespace viewer {

RateLimitedLog::RateLimitedLog(std::ostream& out, Clock::duration interval) : out_(out), interval_(interval) {}

RateLimitedLog::~RateLimitedLog() { flush(); }

void RateLimitedLog::write(std::string_view line, Clock::time_point now) {
  // Catch up the others, and forget those quiet for a whole interval: the map stays small.
  for (auto it = kinds_.begin(); it != kinds_.end();) {
    Kind& kind = it->second;
    // The line being written is left out, so that this occurrence is counted below before its
    // total goes out.
    const bool due = it->first != line && now - kind.last_written >= interval_;
    if (due && kind.held_back == 0) {
      it = kinds_.erase(it);
      continue;
    }
    if (due) write_held_back(it->first, kind, now);
    ++it;
  }

  const auto found = kinds_.find(line);
  if (found == kinds_.end()) {
    out_ << line << std::endl;
    kinds_.emplace(std::string(line), Kind{now, 0});
    return;
  }
  Kind& kind = found->second;
  // With a 10 s interval, a line written at 0 s and seen at 2, 5 and 12 s reaches 3 here, and goes
  // out with "2 more" in 12 s.
  ++kind.held_back;
  if (now - kind.last_written >= interval_) write_held_back(found->first, kind, now);
}

void RateLimitedLog::flush(Clock::time_point now) {
  for (auto& [line, kind] : kinds_) {
    if (kind.held_back > 0) write_held_back(line, kind, now);
  }
}

// One line stands for all those held back: itself and the others "like it".
void RateLimitedLog::write_held_back(const std::string& line, Kind& kind, Clock::time_point now) {
  out_ << line;
  if (kind.held_back > 1) {
    const auto seconds = std::chrono::round<std::chrono::seconds>(now - kind.last_written).count();
    out_ << " (and " << with_thousands(kind.held_back - 1) << " more like it in the last "
         << std::max<std::int64_t>(seconds, 1) << " s)";
  }
  out_ << std::endl;
  kind.last_written = now;
  kind.held_back = 0;
}

std::string with_thousands(std::uint64_t count) {
  const std::string digits = std::to_string(count);
  std::string text;
  for (std::size_t at = 0; at < digits.size(); ++at) {
    // For 4211 the comma falls at index 1, where three digits remain.
    if (at > 0 && (digits.size() - at) % 3 == 0) text += ',';
    text += digits[at];
  }
  return text;
}

}  // namespace viewer
