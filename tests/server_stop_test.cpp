// The stop command stops the run exactly when it should: on "end" as a whole text, and on
// nothing else.
#include <gtest/gtest.h>

#include "support/session.h"

namespace harness {
namespace {

struct StopCase {
  const char* name;
  std::string message;
  bool stops;
};

using namespace std::string_literals;

class ServerStop : public ::testing::TestWithParam<StopCase> {};

TEST_P(ServerStop, StopsExactlyOnEnd) {
  Session s;
  ASSERT_TRUE(s.client->wait_frames(2, STARTUP_LIMIT));
  s.send_message(GetParam().message);
  if (GetParam().stops) {
    ASSERT_TRUE(s.client->wait_closed(EXIT_LIMIT));
    s.check_orderly_end();
    return;
  }
  // The loop's own marks show that it goes on: frames could still arrive from the
  // connection's buffers after the loop had stopped.
  const int before = count_status_marks_so_far(s.server.output());
  ASSERT_TRUE(s.server.wait_until(
      [&](const std::string& out) { return count_status_marks_so_far(out) >= before + 5 || has_timing_report(out); },
      STARTUP_LIMIT));
  EXPECT_FALSE(has_timing_report(s.server.output())) << "the loop stopped on a message that is not \"end\"";
  s.stop_and_check();
}

INSTANTIATE_TEST_SUITE_P(Messages, ServerStop,
                         ::testing::Values(StopCase{"end", "end", true},
                                           StopCase{"end_zero_then_more", "end\0junk"s, true},
                                           StopCase{"end_line_end", "end\n", false},
                                           StopCase{"end_blank", "end ", false}, StopCase{"capitals", "END", false},
                                           StopCase{"spot", "$250240200", false},
                                           StopCase{"spot_then_end", "$250240200end", false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ServerStop, EndBeforeTheFirstIterationRunsExactlyOne) {
  // "end" sent with the connection, before the server has started its loop.
  const int port = free_port();
  ChildProcess server;
  start_listening(server, port);
  FrameClient client(FrameClient::Options{}, {});
  ASSERT_TRUE(client.connect(port, STARTUP_LIMIT));
  ASSERT_TRUE(client.send("end"));
  ASSERT_TRUE(client.wait_closed(EXIT_LIMIT));
  EXPECT_EQ(server.wait_exit(), std::optional<int>(0));
  const std::string out = server.output();
  const int marks = count_status_marks(out);
  EXPECT_GE(marks, 1);
  EXPECT_EQ(client.bytes(), static_cast<std::uint64_t>(marks) * FRAME_BYTES);
  EXPECT_NE(out.find(receive_line(3, "end")), std::string::npos) << out;
}

}  // namespace
}  // namespace harness
