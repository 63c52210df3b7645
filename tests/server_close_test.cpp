// The close of the connection loses nothing: the frames the loop has sent reach the
// client whole, also when the client still sends after "end" and reads slowly.
#include <gtest/gtest.h>

#include "support/session.h"

namespace harness {
namespace {

TEST(ServerClose, BytesSentAfterEndDoNotCostASlowReaderItsLastFrames) {
  FrameClient::Options options;
  options.receive_buffer = 4096;
  options.read_piece = 4096;
  options.read_pause = std::chrono::microseconds(1000);
  Session s(options);
  ASSERT_TRUE(s.client->wait_frames(2, STARTUP_LIMIT));
  s.send_message("end");
  // The receiver has ended: these bytes stay unread in the server's connection.
  ASSERT_TRUE(s.client->send("$100100100"));
  ASSERT_TRUE(s.client->wait_closed(EXIT_LIMIT));
  EXPECT_EQ(s.client->read_error(), 0) << "the stream ended by a reset";
  s.check_orderly_end();
}

}  // namespace
}  // namespace harness
