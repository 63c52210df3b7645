#pragma once
// Error lines that someone outside can provoke at will (a flood of connections, of bad
// requests) go through here, so that they cannot flood the viewer's standard error: a line
// seen again within the interval is only counted, and the next one of its kind that is
// written says how many it stands for. None is lost: counts still owed are written when the
// log ends. Nothing here locks: a log that several threads write to is locked by its owner.

#include <chrono>
#include <cstdint>
#include <map>
#include <ostream>
#include <string>
#include <string_view>

namespace viewer {

class RateLimitedLog {
 public:
  using Clock = std::chrono::steady_clock;

  RateLimitedLog(std::ostream& out, Clock::duration interval);
  ~RateLimitedLog();
  RateLimitedLog(const RateLimitedLog&) = delete;
  RateLimitedLog& operator=(const RateLimitedLog&) = delete;

  // Writes `line` (without its newline), or counts it if the same line was written less than
  // an interval ago. Lines of other kinds whose interval has passed are caught up first.
  void write(std::string_view line, Clock::time_point now = Clock::now());
  // Writes every count still owed.
  void flush(Clock::time_point now = Clock::now());

 private:
  struct Kind {
    Clock::time_point last_written;
    std::uint64_t held_back = 0;  // seen since then, not yet written
  };
  void write_held_back(const std::string& line, Kind& kind, Clock::time_point now);

  std::ostream& out_;
  Clock::duration interval_;
  std::map<std::string, Kind, std::less<>> kinds_;
};

// "4,211": a count as people read it, whatever the locale.
std::string with_thousands(std::uint64_t count);

}  // namespace viewer
