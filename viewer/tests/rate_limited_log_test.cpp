// The log that a flood of errors cannot flood: what it writes, and when, on a clock of the
// test's own.

#include "viewer/web/transport/rate_limited_log.h"

#include <gtest/gtest.h>

#include <sstream>

namespace {

using viewer::RateLimitedLog;
using namespace std::chrono_literals;

TEST(RateLimitedLog, WritesARepeatOncePerIntervalWithItsCount) {
  std::ostringstream out;
  const auto start = RateLimitedLog::Clock::time_point{} + 1h;
  {
    RateLimitedLog log(out, 5s);
    log.write("accepting: too many", start);
    for (int i = 0; i < 4211; ++i) log.write("accepting: too many", start + 1s);
    log.write("reading: bad method", start + 2s);  // another kind has an interval of its own
    EXPECT_EQ(out.str(), "accepting: too many\nreading: bad method\n");

    out.str("");
    log.write("accepting: too many", start + 5s);
    EXPECT_EQ(out.str(), "accepting: too many (and 4,211 more like it in the last 5 s)\n");

    out.str("");
    log.write("reading: bad method", start + 6s);
    log.write("reading: bad method", start + 6s);
    // Held back (its last line was at 5 s), but it catches up the other kind, owed since 7 s.
    log.write("accepting: too many", start + 9s);
    log.write("other", start + 20s);  // and this one the first, however quiet since
    EXPECT_EQ(out.str(), "reading: bad method (and 1 more like it in the last 7 s)\naccepting: too many\nother\n");

    out.str("");
    log.write("other", start + 21s);
  }
  EXPECT_EQ(out.str(), "other\n");  // owed as the log ends
}

TEST(RateLimitedLog, CountsReadWithThousands) {
  const std::pair<std::uint64_t, const char*> cases[] = {
      {0, "0"}, {999, "999"}, {1000, "1,000"}, {4211, "4,211"}, {1234567, "1,234,567"}};
  for (const auto& [count, text] : cases) EXPECT_EQ(viewer::with_thousands(count), text);
}

}  // namespace
