// A client that goes away without "end": the run ends in order with status 0, whether the
// client closes, half-closes or resets the connection; a stalled client cannot hold a
// stop for ever.
#include <gtest/gtest.h>

#include "support/session.h"

namespace harness {
namespace {

TEST(ServerDisconnect, AClosedClientEndsTheRunInOrder) {
  Session s;
  ASSERT_TRUE(s.client->wait_frames(2, STARTUP_LIMIT));
  s.client->close();
  const auto status = s.server.wait_exit();
  ASSERT_TRUE(status.has_value()) << "ended by signal " << s.server.signal_that_ended_it() << "\n" << s.server.output();
  EXPECT_EQ(*status, 0);
  const std::string out = s.server.output();
  // Closing with frames still unread makes the system reset the connection, so the
  // receiver sees either the end of the stream or a failed receive: once, never again.
  EXPECT_EQ(count_of(out, "\nEl thread ha recibido  0 bytes ()\n") + count_of(out, "\nEl thread ha recibido  -1 bytes ()\n"), 1)
      << "the receiver does not spin";
  EXPECT_EQ(count_of(out, "\nThread terminando...\n"), 1);
  EXPECT_NE(out.find("Esperando el fin del thread de comunicaci\xF3n...\n"), std::string::npos) << out;
  EXPECT_TRUE(out.ends_with("Cerrando el socket...\n")) << out;
}

TEST(ServerDisconnect, AHalfClosedClientStillGetsWholeFramesUntilTheEnd) {
  Session s;
  ASSERT_TRUE(s.client->wait_frames(2, STARTUP_LIMIT));
  s.client->half_close();
  ASSERT_TRUE(s.client->wait_closed(EXIT_LIMIT));
  s.check_orderly_end();
  EXPECT_EQ(count_of(s.server.output(), "\nEl thread ha recibido  0 bytes ()\n"), 1);
}

TEST(ServerDisconnect, AResetInTheMiddleOfAFrameNeitherKillsNorHangsTheServer) {
  FrameClient::Options options;
  options.read_piece = 1000;
  Session s(options);
  ASSERT_TRUE(s.client->wait_frames(1, STARTUP_LIMIT));
  s.client->reset();
  const auto status = s.server.wait_exit();
  ASSERT_TRUE(status.has_value()) << "ended by signal " << s.server.signal_that_ended_it();
  EXPECT_EQ(*status, 0);
  EXPECT_NE(s.server.output().find("Cerrando el socket...\n"), std::string::npos) << s.server.output();
  // A failed receive, if the reset reached the receiver as one, names a failure.
  const std::string err = s.server.error_output();
  if (!err.empty()) {
    EXPECT_TRUE(err.starts_with("ERROR leyendo del socket: ")) << err;
    for (const char* no_failure : {"Success", "No error"}) EXPECT_EQ(err.find(no_failure), std::string::npos) << err;
  }
}

TEST(ServerDisconnect, AStopIsPossibleWithAClientThatNoLongerReads) {
  FrameClient::Options options;
  options.read = false;
  Session s(options);
  // The server fills the connection and waits in its send, as it should.
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  ASSERT_TRUE(s.client->send("end"));
  const auto status = s.server.wait_exit(std::chrono::seconds(30));
  ASSERT_TRUE(status.has_value()) << s.server.output();
  EXPECT_EQ(*status, 0);
  const std::string out = s.server.output();
  EXPECT_NE(out.find("\nEl thread ha recibido  3 bytes (end)\n"), std::string::npos) << out;
  EXPECT_NE(out.find("Cerrando el socket...\n"), std::string::npos) << out;
}

}  // namespace
}  // namespace harness
