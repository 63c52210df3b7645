// Commands over the wire: spots reach the frames whole and none is lost, and every
// message shows on the console.
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <mutex>

#include "support/plate_model.h"
#include "support/session.h"

namespace harness {
namespace {

// Spots at 999 keep their centre at 999 (byte 231) for several steps, so every frame
// reader sees each spot; the first frame that shows any of a spot's inner cells must
// show all 81 of them, or the spot was torn by a step or an encoding.
class SpotWatch {
 public:
  static constexpr int count = 40;
  static int x(int i) { return 20 + (i % 8) * 60; }
  static int y(int i) { return 20 + (i / 8) * 90; }

  void observe(const std::uint8_t* frame) {
    for (int i = 0; i < count; ++i) {
      if (seen_[i]) continue;
      int hot = 0;
      for (int r = -4; r <= 4; ++r)
        for (int c = -4; c <= 4; ++c) hot += frame[(y(i) + r) * 500 + x(i) + c] == 231;
      if (hot == 0) continue;
      if (hot != 81) torn_ = true;
      seen_[i] = true;
    }
  }
  int seen() const {
    int n = 0;
    for (const auto& s : seen_) n += s;
    return n;
  }
  bool torn() const { return torn_; }

 private:
  std::array<std::atomic<bool>, count> seen_{};
  std::atomic<bool> torn_{false};
};

TEST(ServerCommands, EverySpotReachesTheFramesWhole) {
  SpotWatch watch;
  Session s(FrameClient::Options{}, [&](std::size_t, const std::uint8_t* frame) { watch.observe(frame); });
  ASSERT_TRUE(s.client->wait_frames(2, STARTUP_LIMIT));
  for (int i = 0; i < SpotWatch::count; ++i) {
    s.send_message(spot_message(SpotWatch::x(i), SpotWatch::y(i), 999));
    ASSERT_TRUE(s.server.wait_for_output(
        "Recibidos " + std::to_string(SpotWatch::x(i)) + " y " + std::to_string(SpotWatch::y(i)) + " \n",
        STARTUP_LIMIT));
  }
  // Frames still queued on the connection were made before the last spots: wait for them.
  const auto deadline = std::chrono::steady_clock::now() + STARTUP_LIMIT;
  while (watch.seen() < SpotWatch::count && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(watch.seen(), SpotWatch::count) << "a spot never reached a frame";
  EXPECT_FALSE(watch.torn()) << "a frame showed a spot half painted";
  s.stop_and_check();
}

TEST(ServerCommands, SpotsFollowTheModelFromTheFrameTheyEnter) {
  // The client reads nothing until the server has taken both spots, so the loop waits in
  // its send with no more frames than the socket buffers hold (some 40) ahead of them:
  // however fast the server runs, the spots enter within the frames kept.
  constexpr std::size_t KEPT = 400;
  FrameClient::Options options;
  options.keep_first = KEPT;
  options.read = false;
  Session s(options);
  s.send_message(spot_message(-5, 100, 50));  // clipped: only column 0 lies in the grid
  s.send_message(spot_message(250, 240, 200));
  s.client->start_reading();
  ASSERT_TRUE(s.client->wait_frames(KEPT, STARTUP_LIMIT));
  s.stop_and_check();

  // Follow the frames with the model. Where a frame first differs, the next spots were
  // painted before that step (or between the step and its encoding): the choice that
  // reproduces the frame is taken, and every later frame must then match as well.
  const std::size_t kept = KEPT;
  struct Spot {
    int x, y, t;
  };
  const std::vector<Spot> spots{{-5, 100, 50}, {250, 240, 200}};
  std::size_t next_spot = 0;
  model::Plate plate = model::Plate::start();
  for (std::size_t k = 0; k < kept; ++k) {
    model::Plate plain = plate;
    plain.step();
    if (s.client->frame(k) == plain.frame()) {
      plate = plain;
      continue;
    }
    bool explained = false;
    for (std::size_t total = 1; total <= 2 && !explained; ++total)
      for (std::size_t before = 0; before <= total && !explained; ++before) {
        if (next_spot + total > spots.size()) continue;
        model::Plate trial = plate;
        for (std::size_t j = 0; j < before; ++j)
          trial.paint(spots[next_spot + j].x, spots[next_spot + j].y, spots[next_spot + j].t);
        trial.step();
        for (std::size_t j = before; j < total; ++j)
          trial.paint(spots[next_spot + j].x, spots[next_spot + j].y, spots[next_spot + j].t);
        if (s.client->frame(k) == trial.frame()) {
          plate = trial;
          next_spot += total;
          explained = true;
        }
      }
    ASSERT_TRUE(explained) << "frame " << k << " is no step of the model with the spots sent";
  }
  EXPECT_EQ(next_spot, spots.size()) << "every spot shows in the frames";
}

TEST(ServerCommands, ReceiveLinesShowCountAndTextAndSpotPosition) {
  Session s;
  ASSERT_TRUE(s.client->wait_frames(1, STARTUP_LIMIT));
  s.send_message("$100abcdefg");
  // The loop's status line for the text may fall between the receiver's two lines.
  ASSERT_TRUE(s.server.wait_for_output("Recibidos 100 y 0 \n", STARTUP_LIMIT)) << s.server.output();
  const std::string out = s.server.output();
  const std::size_t received = out.find(receive_line(11, "$100abcdefg"));
  ASSERT_NE(received, std::string::npos) << out;
  EXPECT_LT(received, out.find("Recibidos 100 y 0 \n"));
  const std::string longest(COMMAND_CAPACITY, 'a');
  s.send_message(longest);
  EXPECT_TRUE(s.server.wait_for_output(std::string("(").append(longest).append(")\n"), STARTUP_LIMIT));
  s.stop_and_check();
}

}  // namespace
}  // namespace harness
