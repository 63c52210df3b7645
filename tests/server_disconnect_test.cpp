// A client that goes away without "end": the run ends in order with status 0, whether the
// client closes, half-closes or resets the connection; a client that stops reading holds
// the loop in its send, and "end" from it still ends the run, in order and within a bound.
#include <gtest/gtest.h>

#include <atomic>

#include "support/frame_rules.h"
#include "support/session.h"

namespace harness {
namespace {

// How long the server goes on offering a frame to a stopping client that takes nothing.
constexpr auto STALLED_CLIENT_LIMIT = 5s;

// A closed or failed connection shows as one last receive: 0 bytes for an orderly close,
// -1 with the error line for a reset. More of them would be a receiver spinning on it.
void expect_one_closing_receive(ChildProcess& server) {
  const std::string out = server.output();
  const int closed = count_of(out, receive_line(0, ""));
  const int failed = count_of(out, receive_line(-1, ""));
  EXPECT_EQ(closed + failed, 1) << out.substr(out.rfind("Thread iniciado"));
  if (failed == 1) {
    const std::string err = server.error_output();
    EXPECT_NE(err.find("ERROR leyendo del socket: "), std::string::npos) << err;
    // The line names a failure, never a success.
    for (const char* no_failure : {"Success", "No error"}) EXPECT_EQ(err.find(no_failure), std::string::npos) << err;
  }
}

// Watches every frame the client takes for the edges a run without spots keeps.
struct EdgeWatch {
  std::atomic<int> broken{0};
  FrameClient::Observer observer() {
    return [this](std::size_t, const std::uint8_t* frame) { broken += !edges_as_at_start(frame); };
  }
};

TEST(ServerDisconnect, AClosedClientEndsTheRunInOrder) {
  Session s;
  ASSERT_TRUE(s.client->wait_frames(2, STARTUP_LIMIT));
  // Frames are still arriving, so the close finds unread bytes and is seen as a reset.
  s.client->close();
  s.check_orderly_shutdown();
  expect_one_closing_receive(s.server);
}

TEST(ServerDisconnect, AHalfClosedClientStillGetsWholeFramesUntilTheEnd) {
  EdgeWatch watch;
  Session s(FrameClient::Options{}, watch.observer());
  ASSERT_TRUE(s.client->wait_frames(2, STARTUP_LIMIT));
  s.client->half_close();
  ASSERT_TRUE(s.client->wait_closed(EXIT_LIMIT));
  s.check_orderly_end();
  EXPECT_EQ(count_of(s.server.output(), receive_line(0, "")), 1);
  EXPECT_EQ(watch.broken, 0);
}

TEST(ServerDisconnect, AResetInTheMiddleOfAFrameNeitherKillsNorHangsTheServer) {
  FrameClient::Options options;
  options.read_piece = 1000;
  options.pause_after = FRAME_BYTES + FRAME_BYTES / 2;
  Session s(options);
  // Halfway through the second frame the client stops reading: the server is held in a
  // send with that frame partly taken when the reset comes.
  const auto deadline = std::chrono::steady_clock::now() + STARTUP_LIMIT;
  while (s.client->bytes() < options.pause_after && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(20ms);
  ASSERT_EQ(s.client->bytes(), options.pause_after);
  s.client->reset();
  s.check_orderly_shutdown();
  expect_one_closing_receive(s.server);
}

// Connects and never reads, keeping no frames: the server fills the connection and waits.
FrameClient::Options non_reader() {
  FrameClient::Options options;
  options.read = false;
  options.keep_first = 0;
  return options;
}

// Waits until the server's console has not grown for `quiet`: the loop is held.
bool wait_until_held(ChildProcess& server, std::chrono::milliseconds quiet) {
  std::size_t size = server.output().size();
  auto since = std::chrono::steady_clock::now();
  const auto deadline = since + STARTUP_LIMIT;
  while (std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(50ms);
    const std::size_t now_size = server.output().size();
    if (now_size != size) {
      size = now_size;
      since = std::chrono::steady_clock::now();
    } else if (std::chrono::steady_clock::now() - since >= quiet) {
      return true;
    }
  }
  return false;
}

TEST(ServerDisconnect, AStopIsPossibleWithAClientThatNoLongerReads) {
  EdgeWatch watch;
  Session s(non_reader(), watch.observer());
  // The server fills the connection and waits in its send, as it should: no more marks.
  ASSERT_TRUE(wait_until_held(s.server, 500ms)) << "the loop goes on without a reader";

  // The frame is given up once the client has taken nothing for STALLED_CLIENT_LIMIT: the
  // run ends within the harness's generous limit, where a server that waited on would not.
  s.send_message("end");
  s.check_orderly_shutdown();

  // What the server did hand over is whole frames and then the part of the one given up.
  // The system may still find room for the rest of that frame after the console fell
  // quiet (a connection whose window opens again only at the sender's next probe): then
  // the last frame arrived whole instead, and nothing more followed it.
  s.client->start_reading();
  ASSERT_TRUE(s.client->wait_closed(EXIT_LIMIT));
  const std::uint64_t marks = static_cast<std::uint64_t>(count_status_marks(s.server.output()));
  ASSERT_GE(marks, 1u);
  EXPECT_GE(s.client->bytes(), (marks - 1) * FRAME_BYTES);
  EXPECT_LE(s.client->bytes(), marks * FRAME_BYTES);
  EXPECT_EQ(s.client->frames(), s.client->bytes() / FRAME_BYTES);
  EXPECT_EQ(watch.broken, 0);
}

// Only a stopping run gives up on a client that takes nothing: a client that pauses for
// longer than that limit (a viewer whose run is paused) and then reads on has lost
// nothing, and its run still ends in order.
TEST(ServerDisconnect, AClientThatPausesLongerThanTheStallLimitAndReadsOnLosesNothing) {
  EdgeWatch watch;
  Session s(non_reader(), watch.observer());
  ASSERT_TRUE(wait_until_held(s.server, 500ms)) << "the loop goes on without a reader";
  // The pause itself is what is tested: the server has taken no progress for longer
  // than the limit when the client reads on.
  std::this_thread::sleep_for(STALLED_CLIENT_LIMIT + 1s);
  ASSERT_TRUE(s.server.running()) << s.server.output().substr(s.server.output().rfind("Thread iniciado"));
  // Frames beyond those the loop had made when it was held: the loop has gone on.
  const int made = count_status_marks_so_far(s.server.output());
  s.client->start_reading();
  ASSERT_TRUE(s.client->wait_frames(static_cast<std::size_t>(made) + 3, STARTUP_LIMIT));
  s.stop_and_check();
  EXPECT_EQ(s.client->connection_error(), 0);
  EXPECT_EQ(watch.broken, 0) << "a frame arrived out of line";
}

}  // namespace
}  // namespace harness
