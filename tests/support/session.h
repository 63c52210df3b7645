#pragma once
// A server on a free port with one connected client: the usual start of an end-to-end test.

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>

#include "support/console_text.h"
#include "support/frame_client.h"
#include "support/listening_server.h"

namespace harness {

struct Session {
  int port = free_port();
  ChildProcess server;
  std::unique_ptr<FrameClient> client;

  explicit Session(FrameClient::Options options = {}, FrameClient::Observer observer = {}) {
    begin(command_of(SERVER), options, std::move(observer));
  }

  // A session with another server program: `command` is what comes before the port.
  Session(std::vector<std::string> command, FrameClient::Options options) { begin(std::move(command), options, {}); }

  void begin(std::vector<std::string> command, FrameClient::Options options, FrameClient::Observer observer) {
    start_listening(server, port, std::move(command));
    client = std::make_unique<FrameClient>(options, std::move(observer));
    if (!client->connect(port, STARTUP_LIMIT)) throw std::runtime_error("could not connect");
    if (!server.wait_for_output("Thread iniciado \n", STARTUP_LIMIT))
      throw std::runtime_error("the server did not start its receiver: " + server.output());
  }

  // Sends one message and waits until the server has taken it as one receive.
  void send_message(const std::string& bytes) {
    const std::string line = receive_line_start(static_cast<int>(bytes.size()));
    const int before = count_of(server.output(), line);
    ASSERT_TRUE(client->send(bytes));
    ASSERT_TRUE(server.wait_for_output(line, STARTUP_LIMIT, before + 1)) << server.output();
  }

  // Sends "end" and checks the orderly shutdown: exit 0, lines in order, and one whole
  // frame on the connection for every status mark.
  void stop_and_check() {
    send_message("end");
    ASSERT_TRUE(client->wait_closed(EXIT_LIMIT));
    check_orderly_end();
  }

  // The shutdown lines in their order and exit status 0.
  void check_orderly_shutdown() {
    const auto status = server.wait_exit();
    ASSERT_TRUE(status.has_value()) << "ended by signal " << server.signal_that_ended_it() << "\n"
                                    << server.error_output();
    EXPECT_EQ(*status, 0) << server.error_output();
    const std::string out = server.output();
    const std::string tail = out.substr(std::min(out.size(), out.rfind(TIMING_REPORT_START)));
    EXPECT_TRUE(ends_in_order(out)) << tail;
    EXPECT_EQ(count_of(out, RECEIVER_ENDING), 1) << tail;
    EXPECT_LT(out.find(RECEIVER_ENDING), out.find("Cerrando el socket...\n"));
  }

  // The orderly shutdown, and one whole frame on the connection for every status mark.
  void check_orderly_end() {
    check_orderly_shutdown();
    const int marks = count_status_marks(server.output());
    EXPECT_GE(marks, 1);
    EXPECT_EQ(client->bytes(), static_cast<std::uint64_t>(marks) * FRAME_BYTES) << "one whole frame per iteration";
  }
};

}  // namespace harness
