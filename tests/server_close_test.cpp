// The close of the connection loses nothing: the frames the loop has sent reach the
// client whole, also when the client still sends after "end" and reads slowly.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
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
  EXPECT_EQ(s.client->connection_error(), 0) << "the stream ended by a reset";
  s.check_orderly_end();
}

// A client that keeps sending while the last frames are still on their way: the bytes
// never stop arriving at the closing server, which must go on taking them, not refuse
// them, or the close would reset the connection and the frames still in it be lost.
//
// The server waits so for a client that sends at least every 200 ms, and for 5 s at most:
// a run in which this client, on a machine too busy to give its threads their turn, fell
// silent for half that or took nearly as long to read its frames tests nothing, and is run
// again (and the test skipped if no run could be a test).
TEST(ServerClose, AClientThatKeepsSendingAfterEndStillGetsItsLastFramesWhole) {
  constexpr auto CHATTER_GAP_LIMIT = 100ms;  // half the server's wait for a quiet client
  constexpr auto READ_LIMIT = 4s;            // short of the server's 5 s for one that keeps sending
  constexpr int RUNS = 5;
  std::string busy;
  for (int run = 1; run <= RUNS; ++run) {
    Session s(slow_reader());
    ASSERT_TRUE(s.client->wait_frames(2, STARTUP_LIMIT));
    s.send_message("end");
    // A byte every 30 ms until the server has ended the stream; the client then ends its
    // side, and a send fails.
    const auto ended = std::chrono::steady_clock::now();
    std::chrono::steady_clock::duration longest_gap{};
    std::thread chatter([&] {
      for (auto last = ended; !s.client->wait_closed(30ms);) {
        if (!s.client->send("x")) break;
        const auto now = std::chrono::steady_clock::now();
        longest_gap = std::max(longest_gap, now - last);
        last = now;
      }
    });
    const bool closed = s.client->wait_closed(EXIT_LIMIT);
    const auto took = std::chrono::steady_clock::now() - ended;
    chatter.join();
    ASSERT_TRUE(closed);
    if (longest_gap >= CHATTER_GAP_LIMIT || took >= READ_LIMIT) {
      busy += "\n  run " + std::to_string(run) + ": silent for up to " +
              std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(longest_gap).count()) +
              " ms, the frames read in " +
              std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(took).count()) + " ms";
      continue;
    }
    EXPECT_EQ(s.client->connection_error(), 0) << "the stream ended by a reset" << busy;
    s.check_orderly_end();
    return;
  }
  GTEST_SKIP() << "no run kept sending as a client that keeps sending does:" << busy;
}

}  // namespace
}  // namespace harness
