// Commands split across receives and merged in one: a receive is one message, so a
// command takes effect only when it arrives whole at the start of a receive; a spot
// command split in two is two messages that change nothing, of two merged spots only the
// first counts, and bytes beyond the first 100 waiting form the next message.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

#include "support/session.h"

namespace harness {
namespace {

using namespace std::string_literals;

// One send call and the receives the server must make of it.
struct Piece {
  std::string bytes;
  std::vector<int> receives;
};

struct Place {
  int x, y;
};

struct SplitCase {
  const char* name;
  std::vector<Piece> pieces;
  std::vector<std::string> spot_lines;  // the "Recibidos" lines, in order
  std::vector<Place> hot;               // spots at 999 that must show in a frame
  std::vector<Place> cold;              // places that must never show 999
  bool stops = false;
};

constexpr std::uint8_t HOT = 999 % 256;

// Receive counts in the order the receive lines show them.
std::vector<int> receive_counts(const std::string& out) {
  static const std::string line(RECEIVE_LINE_START);
  std::vector<int> counts;
  for (std::size_t at = out.find(line); at != std::string::npos; at = out.find(line, at + line.size()))
    counts.push_back(std::stoi(out.substr(at + line.size(), 4)));
  return counts;
}

std::vector<std::string> spot_lines(const std::string& out) {
  std::vector<std::string> lines;
  for (std::size_t at = out.find("Recibidos "); at != std::string::npos; at = out.find("Recibidos ", at + 1))
    lines.push_back(out.substr(at + 10, out.find(" \n", at) - at - 10));
  return lines;
}

class ServerSplitCommands : public ::testing::TestWithParam<SplitCase> {};

TEST_P(ServerSplitCommands, EachReceiveIsOneMessage) {
  const SplitCase& c = GetParam();
  std::vector<Place> watched = c.hot;
  watched.insert(watched.end(), c.cold.begin(), c.cold.end());
  std::vector<std::atomic<bool>> seen(watched.size());
  Session s(FrameClient::Options{}, [&](std::size_t, const std::uint8_t* frame) {
    for (std::size_t k = 0; k < watched.size(); ++k)
      if (frame[watched[k].y * 500 + watched[k].x] == HOT) seen[k] = true;
  });
  ASSERT_TRUE(s.client->wait_frames(2, STARTUP_LIMIT));

  std::vector<int> expected_counts;
  std::size_t receives = 0;
  for (const Piece& piece : c.pieces) {
    ASSERT_TRUE(s.client->send(piece.bytes));
    expected_counts.insert(expected_counts.end(), piece.receives.begin(), piece.receives.end());
    receives += piece.receives.size();
    // Each piece is taken whole before the next is sent, so none merges with the next.
    ASSERT_TRUE(s.server.wait_until(
        [&](const std::string& out) { return count_of(out, RECEIVE_LINE_START) >= static_cast<int>(receives); },
        STARTUP_LIMIT))
        << s.server.output();
  }

  if (c.stops) {
    ASSERT_TRUE(s.client->wait_closed(EXIT_LIMIT));
    s.check_orderly_end();
  } else {
    // A spot is painted just after its receive line and shows in the frames that follow,
    // but the frames still queued on the connection were made before it: wait for the
    // spots to show, then for enough frames that a spot which should not show would have.
    const auto deadline = std::chrono::steady_clock::now() + STARTUP_LIMIT;
    const auto all_hot_seen = [&] {
      for (std::size_t k = 0; k < c.hot.size(); ++k)
        if (!seen[k]) return false;
      return true;
    };
    while (!all_hot_seen() && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(10ms);
    ASSERT_TRUE(s.client->wait_frames(s.client->frames() + 40, STARTUP_LIMIT));
    EXPECT_TRUE(s.server.running()) << "no piece is a stop";
  }
  const std::string out = s.server.output();
  EXPECT_EQ(receive_counts(out), expected_counts);
  EXPECT_EQ(spot_lines(out), c.spot_lines);
  for (std::size_t k = 0; k < c.hot.size(); ++k)
    EXPECT_TRUE(seen[k]) << "the spot at " << c.hot[k].x << ", " << c.hot[k].y << " never showed";
  for (std::size_t k = c.hot.size(); k < watched.size(); ++k)
    EXPECT_FALSE(seen[k]) << "a spot showed at " << watched[k].x << ", " << watched[k].y;
  if (!c.stops) s.stop_and_check();
}

const std::string filler_90(90, 'x');
const std::string filler_40(40, 'x');
const std::string filler_100(100, 'x');

INSTANTIATE_TEST_SUITE_P(
    Cases, ServerSplitCommands,
    ::testing::Values(
        SplitCase{"spot_split_in_two", {{"$100100", {7}}, {"999", {3}}}, {}, {}, {{100, 100}}},
        SplitCase{"two_spots_merged", {{"$100100999$200200999", {20}}}, {"100 y 100"}, {{100, 100}}, {{200, 200}}},
        SplitCase{"beyond_100_bytes_is_the_next_message",
                  {{"$111111999" + filler_90 + "$222222999" + filler_40, {100, 50}}},
                  {"111 y 111", "222 y 222"},
                  {{111, 111}, {222, 222}},
                  {}},
        SplitCase{"pieces_leave_the_last_spot_alone",
                  {{"$300300999", {10}}, {"$4", {2}}, {"00", {2}}, {"$123abcdefg", {11}}},
                  {"300 y 300", "123 y 300"},
                  {{300, 300}, {123, 300}},
                  {{400, 300}}},
        SplitCase{"end_split_in_two", {{"en", {2}}, {"d", {1}}}, {}, {}, {}},
        SplitCase{"end_twice_merged", {{"endend", {6}}}, {}, {}, {}},
        SplitCase{"end_beyond_100_bytes_is_a_stop", {{filler_100 + "end", {100, 3}}}, {}, {}, {}, true}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace harness
