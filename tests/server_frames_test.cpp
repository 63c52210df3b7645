// The frame stream: the first frames against the independent model, whole frames for a
// slow reader, and one frame per iteration.
#include <gtest/gtest.h>

#include <cstring>

#include "support/plate_model.h"
#include "support/session.h"
#include "support/test_text.h"

namespace harness {
namespace {

// The plate is stepped before each comparison, so frame k is held against the model after k + 1
// steps: frame 0 already shows one step, not the starting plate. Callers set keep_first to the
// same count, because the frames are read back by index after they arrive.
void expect_first_frames_match_the_model(Session& s, std::size_t count) {
  ASSERT_TRUE(s.client->wait_frames(count, STARTUP_LIMIT));
  model::Plate plate = model::Plate::start();
  for (std::size_t k = 0; k < count; ++k) {
    plate.step();
    const Frame frame = s.client->frame(k);
    ASSERT_EQ(frame.size(), FRAME_BYTES);
    const std::size_t at = first_difference(frame, plate.frame());
    // The offset becomes a place on a grid 500 wide: byte 1203 is row 2, column 203.
    ASSERT_EQ(at, std::string::npos) << "frame " << k << " differs at row " << at / 500 << ", column " << at % 500;
  }
}

TEST(ServerFrames, FirstFramesShowTheModelsSteps) {
  FrameClient::Options options;
  options.keep_first = 6;
  Session s(options);
  expect_first_frames_match_the_model(s, 6);
  const Frame first = s.client->frame(0);
  // Fixed bytes check the first frame without the model, so an error shared by model and server
  // would still show.
  EXPECT_EQ(first[0], 0);
  EXPECT_EQ(first[500 + 1], 62);
  EXPECT_EQ(first[498 * 500 + 1], 87);
  EXPECT_EQ(first[250 * 500 + 250], 74);
  s.stop_and_check();
}

TEST(ServerFrames, ASlowReaderWithASmallBufferStillGetsWholeAlignedFrames) {
  FrameClient::Options options;
  options.keep_first = 4;
  options.read_piece = 1000;
  options.receive_buffer = 4096;
  Session s(options);
  expect_first_frames_match_the_model(s, 4);
  s.stop_and_check();
}

TEST(ServerFrames, StatusMarksAreDotsUntilACommandArrives) {
  Session s;
  ASSERT_TRUE(s.client->wait_frames(20, STARTUP_LIMIT));
  const std::string out = s.server.output();
  // 17 is the length of the searched text with its space and line end, so loop starts at the first
  // status mark.
  const std::string loop = out.substr(out.find("Thread iniciado \n") + 17);
  EXPECT_EQ(loop.find_first_not_of('.'), std::string::npos) << loop.substr(0, 200);
  s.stop_and_check();
}

}  // namespace
}  // namespace harness
