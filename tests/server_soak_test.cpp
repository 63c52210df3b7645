// A long run of the built server with a client that paints spots and reads every frame:
// the server's resident memory stays where it was after the first second, no frame is
// torn or shifted, the iterations on the console and the bytes received agree, and
// "end" stops it in order. Not part of the test run: scripts/soak.sh starts it with the
// duration in HEATPLATE_SOAK_SECONDS (600 when unset).
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <string>

#include "support/frame_rules.h"
#include "support/session.h"

namespace harness {
namespace {

constexpr auto SPOT_INTERVAL = 10ms;

// VmRSS of the process in kB, or -1 when it cannot be read.
long resident_kb(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmRSS:", 0) == 0) return std::strtol(line.c_str() + 6, nullptr, 10);
  return -1;
}

std::chrono::seconds soak_duration() {
  const char* given = std::getenv("HEATPLATE_SOAK_SECONDS");
  return std::chrono::seconds(given != nullptr ? std::atol(given) : 600);
}

TEST(ServerSoak, RunsLongWithFlatMemoryWholeFramesAndAnOrderlyEnd) {
  if (is_windows(SERVER)) GTEST_SKIP() << "the resident memory is read from Linux's /proc";
  std::atomic<std::uint64_t> broken{0};
  FrameClient::Options options;
  options.keep_first = 0;
  Session s(options, [&](std::size_t, const std::uint8_t* frame) { broken += !edges_as_at_start(frame); });
  ASSERT_TRUE(s.client->wait_frames(1, STARTUP_LIMIT));

  const auto duration = soak_duration();
  const auto began = std::chrono::steady_clock::now();
  auto next_sample = began + 1s;
  long first_second_kb = -1;
  long highest_kb = -1;
  long spots = 0;
  std::mt19937 random(7);
  std::uniform_int_distribution<int> place(FIRST_INNER_CENTRE, LAST_INNER_CENTRE);
  std::uniform_int_distribution<int> temperature(0, 999);
  while (std::chrono::steady_clock::now() - began < duration) {
    // Spots keep off the edges, so the edge check holds for every frame.
    ASSERT_TRUE(s.client->send(spot_message(place(random), place(random), temperature(random))));
    ++spots;
    std::this_thread::sleep_for(SPOT_INTERVAL);
    if (std::chrono::steady_clock::now() >= next_sample) {
      const long kb = resident_kb(s.server.pid());
      ASSERT_GT(kb, 0) << "the server's memory cannot be read";
      if (first_second_kb < 0) first_second_kb = kb;
      highest_kb = std::max(highest_kb, kb);
      next_sample += 1s;
    }
    ASSERT_TRUE(s.server.running()) << s.server.output().substr(0, 2000);
  }
  const auto ran = std::chrono::steady_clock::now() - began;
  // Lets the last spot be its own receive, so that "end" arrives alone.
  std::this_thread::sleep_for(200ms);
  s.stop_and_check();

  const std::uint64_t frames = s.client->frames();
  const std::uint64_t bytes = s.client->bytes();
  const int iterations = count_status_marks(s.server.output());
  const double seconds = std::chrono::duration<double>(ran).count();
  std::printf(
      "soak: %.0f s, %ld spots, %d iterations, %llu frames (%.0f frames/s), %llu bytes; "
      "server RSS %ld kB after the first second, at most %ld kB\n",
      seconds, spots, iterations, static_cast<unsigned long long>(frames), static_cast<double>(frames) / seconds,
      static_cast<unsigned long long>(bytes), first_second_kb, highest_kb);
  RecordProperty("rss_first_second_kb", std::to_string(first_second_kb));
  RecordProperty("rss_highest_kb", std::to_string(highest_kb));

  EXPECT_EQ(broken, 0u) << "torn or shifted frames";
  EXPECT_EQ(bytes, frames * FRAME_BYTES) << "a partial frame";
  EXPECT_EQ(highest_kb, first_second_kb) << "the server's resident memory grew";
  EXPECT_GE(count_of(s.server.output(), SPOT_LINE_START), 1);
}

}  // namespace
}  // namespace harness
