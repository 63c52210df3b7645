// The close of the connection loses nothing: the frames the loop has sent reach the
// client whole, also when the client still sends after "end" and reads slowly.
#include <gtest/gtest.h>

#include <thread>

#include "support/session.h"

namespace harness {
namespace {

// A small receive buffer read a page at a time with a rest between reads: the last frames
// are still on their way when the server closes.
FrameClient::Options slow_reader() {
  FrameClient::Options options;
  options.receive_buffer = 4096;
  options.read_piece = 4096;
  options.read_pause = std::chrono::microseconds(1000);
  return options;
}

TEST(ServerClose, BytesSentAfterEndDoNotCostASlowReaderItsLastFrames) {
  Session s(slow_reader());
  ASSERT_TRUE(s.client->wait_frames(2, STARTUP_LIMIT));
  s.send_message("end");
  // The receiver has ended: these bytes stay unread in the server's connection.
  ASSERT_TRUE(s.client->send("$100100100"));
  ASSERT_TRUE(s.client->wait_closed(EXIT_LIMIT));
  EXPECT_EQ(s.client->read_error(), 0) << "the stream ended by a reset";
  s.check_orderly_end();
}

// A client that keeps sending while the last frames are still on their way: the bytes
// never stop arriving at the closing server, which must go on taking them, not refuse
// them, or the close would reset the connection and the frames still in it be lost.
TEST(ServerClose, AClientThatKeepsSendingAfterEndStillGetsItsLastFramesWhole) {
  Session s(slow_reader());
  ASSERT_TRUE(s.client->wait_frames(2, STARTUP_LIMIT));
  s.send_message("end");
  // A byte every 30 ms until the server has ended the stream; the client then ends its
  // side, and a send fails.
  std::thread chatter([&] {
    while (!s.client->wait_closed(30ms))
      if (!s.client->send("x")) break;
  });
  const bool closed = s.client->wait_closed(EXIT_LIMIT);
  chatter.join();
  ASSERT_TRUE(closed);
  EXPECT_EQ(s.client->read_error(), 0) << "the stream ended by a reset";
  s.check_orderly_end();
}

}  // namespace
}  // namespace harness
