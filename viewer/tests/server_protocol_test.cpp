// The viewer's protocol code (the frame reader and the command pacer) against the real
// server over loopback.

#include <gtest/gtest.h>

#include <algorithm>
#include <boost/asio/io_context.hpp>
#include <vector>

#include "link_events.h"
#include "support/console_text.h"
#include "support/plate_model.h"
#include "viewer/run/command_pacer.h"
#include "viewer/run/server_commands.h"
#include "viewer/run/server_link.h"
#include "viewer_process.h"

namespace {

using namespace viewer;
using namespace viewer_test;

// Generous: a run of a few frames, on a loaded machine.
constexpr auto RUN_LIMIT = STARTUP_LIMIT;

unsigned short port_of(const ListeningServer& server) { return static_cast<unsigned short>(server.port); }

int byte_at(const FrameBlock& frame, int row, int column) { return frame.bytes[std::size_t(row) * GRID_SIZE + column]; }

TEST(ServerProtocol, FirstFrameIsTheStartFieldAfterOneStep) {
  ListeningServer server;
  boost::asio::io_context io;
  LinkEvents events;
  ServerLink link(io, "127.0.0.1", port_of(server), std::chrono::seconds(5), events, events);
  SharedFrame first;
  std::string closed_because;
  events.frame = [&](const SharedFrame& frame) {
    first = frame;
    link.close();
  };
  events.closed = [&](bool, const std::string& reason) { closed_because = reason; };
  link.start();
  io.run_for(RUN_LIMIT);

  ASSERT_TRUE(first) << closed_because;
  EXPECT_EQ(first->number, 1u);
  const std::vector<std::uint8_t> model_first = model::frame_after_steps(1);
  int wrong = 0;
  for (int row = 0; row < GRID_SIZE; ++row) {
    for (int column = 0; column < GRID_SIZE; ++column) {
      if (byte_at(*first, row, column) != model_first[std::size_t(row) * GRID_SIZE + column] && ++wrong <= 5) {
        ADD_FAILURE() << "cell (" << row << ", " << column << ") is " << byte_at(*first, row, column);
      }
    }
  }
  EXPECT_EQ(wrong, 0);
  // A client that leaves without "end" still lets the server finish.
  EXPECT_EQ(server.process.wait_exit(), 0);
}

// Commands handed to the pacer all at once reach the server one receive each, and each
// one's effect shows in the frames; "end", handed over once they all have, then closes the
// connection cleanly. (Handed over with them, "end" could stop the run before the frame that
// shows the last spot: the frame the pacer waits for after a write may be one made before it.)
TEST(ServerProtocol, PacedCommandsArriveAloneAndTakeEffect) {
  struct Spot {
    SpotRequest request;
    int row, column, byte;  // a cell that shows the spot, and its byte there
  };
  const std::vector<Spot> spots = {
      {{250, 240, 200}, 240, 250, 200},
      {{300, 250, 300}, 250, 300, 44},  // 300 wraps to 44
      {{400, 50, -1}, 50, 400, 255},    // -1 shows as 255
      {{-5, 100, 50}, 100, 0, 50},      // "-05": only column 0 is painted, and it stays
  };

  ListeningServer server;
  boost::asio::io_context io;
  LinkEvents events;
  ServerLink link(io, "127.0.0.1", port_of(server), std::chrono::seconds(5), events, events);
  QuietPacerEvents told;
  CommandPacer pacer(io, link, told);
  for (const Spot& spot : spots) {
    const FormedCommand formed = form_spot_command(spot.request);
    ASSERT_TRUE(formed.ok()) << formed.error;
    ASSERT_EQ(pacer.submit(formed.text), CommandPacer::Submitted::queued);
  }

  std::vector<bool> seen(spots.size(), false);
  SharedFrame last;
  bool stopping = false;
  CommandPacer::Submitted after_end = CommandPacer::Submitted::queued;
  bool clean = false;
  std::string closed_because;
  events.frame = [&](const SharedFrame& frame) {
    pacer.frame_arrived();
    last = frame;
    for (std::size_t i = 0; i < spots.size(); ++i) {
      if (byte_at(*frame, spots[i].row, spots[i].column) == spots[i].byte) seen[i] = true;
    }
    if (!stopping && std::all_of(seen.begin(), seen.end(), [](bool shown) { return shown; })) {
      stopping = true;
      ASSERT_EQ(pacer.submit(STOP_COMMAND), CommandPacer::Submitted::queued);
      after_end = pacer.submit("$001001001");
    }
  };
  events.closed = [&](bool was_clean, const std::string& reason) {
    clean = was_clean;
    closed_because = reason;
    pacer.server_gone();
    io.stop();
  };
  link.start();
  io.run_for(RUN_LIMIT);

  EXPECT_TRUE(clean) << closed_because;
  for (std::size_t i = 0; i < spots.size(); ++i) EXPECT_TRUE(seen[i]) << "spot " << i << " never showed";
  EXPECT_EQ(after_end, CommandPacer::Submitted::stopping) << "a command after \"end\" was taken";
  ASSERT_TRUE(last);
  // A painted edge cell keeps its value; the square reaches rows 95..105 of column 0 only.
  EXPECT_EQ(byte_at(*last, 95, 0), 50);
  EXPECT_EQ(byte_at(*last, 105, 0), 50);
  EXPECT_EQ(byte_at(*last, 94, 0), 100);
  EXPECT_EQ(byte_at(*last, 106, 0), 100);

  ASSERT_EQ(server.process.wait_exit(), 0);
  const std::string console = server.process.output();
  EXPECT_EQ(harness::count_of(console, harness::receive_line_start(10) + "$"), static_cast<int>(spots.size()))
      << console.substr(0, 2000);
  EXPECT_EQ(harness::count_of(console, harness::receive_line(3, "end")), 1);
  EXPECT_NE(console.find("($-05100050)"), std::string::npos);
  EXPECT_NE(console.find("Recibidos -5 y 100"), std::string::npos);
}

TEST(ServerProtocol, NoServerIsReportedAfterTheWait) {
  boost::asio::io_context io;
  const auto nobody = static_cast<unsigned short>(harness::free_port());
  LinkEvents events;
  ServerLink link(io, "127.0.0.1", nobody, std::chrono::milliseconds(400), events, events);
  bool clean = true;
  std::string reason;
  events.closed = [&](bool was_clean, const std::string& why) {
    clean = was_clean;
    reason = why;
    io.stop();
  };
  link.start();
  io.run_for(RUN_LIMIT);
  ASSERT_FALSE(reason.empty()) << "the link tried for longer than " << RUN_LIMIT.count() << " s";
  EXPECT_FALSE(clean);
  EXPECT_NE(reason.find("cannot connect to the server at 127.0.0.1:" + std::to_string(nobody)), std::string::npos)
      << reason;
}

}  // namespace
