// A client that floods the server with 100,000 messages (spot commands, partial commands
// and garbage) while it reads every frame: every frame stays whole and aligned, the loop
// goes on stepping, the spots take effect, and "end" after the flood stops it in order.
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "support/frame_rules.h"
#include "support/session.h"

namespace harness {
namespace {

constexpr int BATCHES = 100;
constexpr int MESSAGES_PER_BATCH = 1000;

// Each batch starts a receive of its own (the one before it has drained), so its first
// message, a spot at 999 in a place of its own, is always parsed and painted. A centre at
// 999 shows as byte 231 for the first steps after the paint.
constexpr std::uint8_t HOT = 999 % 256;
int watched_x(int batch) { return 100 + (batch % 10) * 20; }
int watched_y(int batch) { return 100 + (batch / 10) * 20; }

// The rest of a batch. A receive may begin anywhere in it, and may merge any messages, so
// every number a parse can meet lies in 300..399: the spots keep clear of the edges and
// of the watched places (rows and columns 95..285), which no later message of a batch may
// paint over before a frame has shown them, however slow the server (one under emulation
// shows a frame for every few hundred messages). Partial commands end between numbers, garbage begins with a
// letter and holds no '$' (so no parse starts in it), no 'e' (so no "end"), and no line
// end or ')' (so the console stays readable).
class FloodMessages {
 public:
  explicit FloodMessages(unsigned seed) : random_(seed) {}

  std::string next() {
    switch (pick(0, 9)) {
      case 0:
      case 1:
      case 2:
      case 3: return spot_message(number(), number(), number());
      case 4: return "$";
      case 5: return std::string("$").append(std::to_string(number()));
      case 6: return std::string("$").append(std::to_string(number())).append(std::to_string(number()));
      default: return garbage();
    }
  }

 private:
  int pick(int low, int high) { return std::uniform_int_distribution<int>(low, high)(random_); }
  int number() { return pick(300, 399); }

  std::string garbage() {
    static constexpr char letters[] = "abcdfghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";
    std::string text(1, letters[pick(0, sizeof letters - 2)]);
    if (pick(0, 9) == 0) return text.append("END");
    const int length = pick(0, 40);
    while (static_cast<int>(text.size()) <= length) {
      const char c = static_cast<char>(pick(0, 255));
      if (c != '$' && c != 'e' && c != '\n' && c != ')') text.push_back(c);
    }
    return text;
  }

  std::mt19937 random_;
};

// Sums the byte counts of the receive lines, carrying on from where it last stopped.
class ReceivedBytes {
 public:
  std::uint64_t update(const std::string& out) {
    static const std::string line(RECEIVE_LINE_START);
    for (std::size_t at = out.find(line, scanned_); at != std::string::npos; at = out.find(line, scanned_)) {
      const std::size_t end = out.find(" bytes (", at + line.size());
      if (end == std::string::npos) break;  // the line is still arriving
      total_ += std::stoull(out.substr(at + line.size(), end - at - line.size()));
      scanned_ = end;
    }
    return total_;
  }

 private:
  std::size_t scanned_ = 0;
  std::uint64_t total_ = 0;
};

struct FloodWatch {
  std::atomic<int> broken{0};
  std::array<std::atomic<bool>, BATCHES> seen{};

  void observe(const std::uint8_t* frame) {
    broken += !edges_as_at_start(frame);
    for (int b = 0; b < BATCHES; ++b)
      if (frame[watched_y(b) * GRID_SIZE + watched_x(b)] == HOT) seen[b] = true;
  }
  int seen_count() const {
    int n = 0;
    for (const auto& s : seen) n += s;
    return n;
  }
};

double frames_per_second(std::size_t frames, std::chrono::steady_clock::duration span) {
  return static_cast<double>(frames) / std::chrono::duration<double>(span).count();
}

TEST(ServerFlood, HundredThousandMessagesLeaveFramesWholeAndSpotsPainted) {
  FloodWatch watch;
  FrameClient::Options options;
  options.keep_first = 0;
  Session s(options, [&](std::size_t, const std::uint8_t* frame) { watch.observe(frame); });
  ASSERT_TRUE(s.client->wait_frames(5, STARTUP_LIMIT));

  // The pace with no messages, to set the flood's against.
  const std::size_t idle_start = s.client->frames();
  const auto idle_began = std::chrono::steady_clock::now();
  std::this_thread::sleep_for(1s);
  const double idle_pace =
      frames_per_second(s.client->frames() - idle_start, std::chrono::steady_clock::now() - idle_began);

  FloodMessages messages(2024);
  ReceivedBytes received;
  std::uint64_t sent = 0;
  int message_count = 0;
  const std::size_t flood_start = s.client->frames();
  const auto flood_began = std::chrono::steady_clock::now();
  for (int b = 0; b < BATCHES; ++b) {
    for (int m = 0; m < MESSAGES_PER_BATCH; ++m) {
      const std::string message = m == 0 ? spot_message(watched_x(b), watched_y(b), 999) : messages.next();
      ASSERT_TRUE(s.client->send(message)) << "message " << message_count;
      sent += message.size();
      ++message_count;
    }
    ASSERT_TRUE(
        s.server.wait_until([&](const std::string& out) { return received.update(out) == sent; }, STARTUP_LIMIT))
        << "batch " << b << ": the server took " << received.update(s.server.output()) << " of " << sent << " bytes";
  }
  const auto flood_span = std::chrono::steady_clock::now() - flood_began;
  const std::size_t flood_frames = s.client->frames() - flood_start;
  const double flood_pace = frames_per_second(flood_frames, flood_span);

  // The last batch's spot is painted just after its receive line.
  ASSERT_TRUE(s.client->wait_frames(s.client->frames() + 10, STARTUP_LIMIT));
  EXPECT_TRUE(s.server.running()) << "nothing in the flood is a stop";
  const std::string out = s.server.output();
  const int receives = count_of(out, RECEIVE_LINE_START);
  const int spots_parsed = count_of(out, SPOT_LINE_START);

  // The flood has drained, so "end" arrives alone.
  s.stop_and_check();

  std::printf(
      "flood: %d messages, %llu bytes in %d receives (%d parsed as spots) over %.2f s; "
      "%zu frames, %.0f frames/s against %.0f idle (%.2f)\n",
      message_count, static_cast<unsigned long long>(sent), receives, spots_parsed,
      std::chrono::duration<double>(flood_span).count(), flood_frames, flood_pace, idle_pace, flood_pace / idle_pace);
  RecordProperty("flood_frames_per_second", std::to_string(flood_pace));
  RecordProperty("idle_frames_per_second", std::to_string(idle_pace));

  EXPECT_EQ(message_count, BATCHES * MESSAGES_PER_BATCH);
  EXPECT_EQ(watch.broken, 0) << "frames with their edges out of place: torn or shifted";
  EXPECT_EQ(watch.seen_count(), BATCHES) << "spots that never showed in a frame";
  EXPECT_GE(spots_parsed, BATCHES);
  // A loop that waited on the receiver would stand still through the flood.
  EXPECT_GE(flood_frames, static_cast<std::size_t>(BATCHES / 10)) << "the loop stood still";
}

}  // namespace
}  // namespace harness
