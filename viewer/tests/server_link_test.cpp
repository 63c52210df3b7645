// The server link and the command pacer against a stand-in server that the test drives
// frame by frame: what a server streaming thousands of frames a second never shows.

#include <gtest/gtest.h>

#include <atomic>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <future>
#include <thread>
#include <vector>

#include "link_events.h"
#include "stand_in_server.h"
#include "viewer/run/command_pacer.h"
#include "viewer/run/server_link.h"
#include "viewer_process.h"
#include "wire/wire.h"

namespace {

using namespace viewer;
using namespace viewer_test;

// Generous: a run of a few frames, on a loaded machine.
constexpr auto RUN_LIMIT = STARTUP_LIMIT;
// Long enough for a command the pacer would send after its gap to arrive, many times over.
constexpr std::chrono::milliseconds QUIET_SPELL = 10 * COMMAND_GAP;

// The viewer's side on a reading thread of its own, as in the viewer; the test thread plays the server.
struct LinkThread {
  explicit LinkThread(unsigned short port) : link(io, "127.0.0.1", port, std::chrono::seconds(5), events, events) {}
  ~LinkThread() {
    boost::asio::post(io, [this] { link.close(); });
    if (thread.joinable()) thread.join();
  }
  // Set the events to listen to first.
  void run() {
    link.start();
    thread = std::thread([this] { io.run_for(RUN_LIMIT); });
  }

  boost::asio::io_context io;
  LinkEvents events;
  ServerLink link;
  QuietPacerEvents pacer_events;
  CommandPacer pacer{io, link, pacer_events};
  std::thread thread;
};

// A frame handed to another thread (as the PNG writer is handed one) is not read into
// again until that thread has let it go, and the hand-back is ordered before the next read
// into it: under ThreadSanitizer, the holder's reads and the next frames' writes race
// unless the link itself orders them.
TEST(ServerLinkFrames, AFrameReleasedOnAnotherThreadComesBackOrdered) {
  StandInServer server;
  // Relaxed on purpose: the test thread learns of the release without being ordered after
  // the holder's reads. (ThreadSanitizer counts every socket send and receive as one
  // synchronisation, so a release the test thread had synchronised with would reach the
  // link's next read through the test thread's next send.)
  std::atomic<bool> released{false};
  std::jthread holder;
  int frames = 0;
  bool held_intact = false;
  LinkThread viewer(server.port());
  viewer.events.frame = [&](const SharedFrame& frame) {
    if (++frames == 1) {
      holder = std::jthread([frame = SharedFrame(frame), &released, &held_intact]() mutable {
        held_intact = std::all_of(frame->bytes.begin(), frame->bytes.end(), [](auto b) { return b == 1; });
        frame.reset();
        released.store(true, std::memory_order_relaxed);
      });
    }
    if (frames == 4) viewer.link.close();
  };
  viewer.run();

  ASSERT_TRUE(server.accept_viewer(STARTUP_LIMIT));
  ASSERT_TRUE(server.send_frame(1));
  const auto deadline = std::chrono::steady_clock::now() + RUN_LIMIT;
  while (!released.load(std::memory_order_relaxed) && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::yield();
  }
  ASSERT_TRUE(released.load(std::memory_order_relaxed));
  // The next frames go into the blocks that are free again, frame 1's among them.
  for (std::uint8_t fill : {2, 3, 4}) ASSERT_TRUE(server.send_frame(fill));
  viewer.thread.join();
  holder.join();
  EXPECT_TRUE(held_intact);
  EXPECT_EQ(frames, 4);
}

// Each command waits for a frame after the one before it was written: a server that sends
// one frame and then nothing gets the first of two spots and not the second, which goes
// out only after the next frame.
TEST(ServerLinkPacing, ASecondCommandWaitsForTheNextFrame) {
  StandInServer server;
  LinkThread viewer(server.port());
  CommandPacer& pacer = viewer.pacer;
  ASSERT_EQ(pacer.submit("$100100100"), CommandPacer::Submitted::queued);
  ASSERT_EQ(pacer.submit("$200200200"), CommandPacer::Submitted::queued);
  viewer.events.frame = [&](const SharedFrame&) { pacer.frame_arrived(); };
  viewer.events.closed = [&](bool, const std::string&) { pacer.server_gone(); };
  viewer.run();

  ASSERT_TRUE(server.accept_viewer(STARTUP_LIMIT));
  // Nothing before the first frame.
  EXPECT_EQ(server.receive(QUIET_SPELL), std::nullopt);
  ASSERT_TRUE(server.send_frame(7));
  EXPECT_EQ(server.receive(RUN_LIMIT), "$100100100");
  EXPECT_EQ(server.receive(QUIET_SPELL), std::nullopt) << "the second spot went out without a frame between";
  ASSERT_TRUE(server.send_frame(8));
  EXPECT_EQ(server.receive(RUN_LIMIT), "$200200200");
}

// Whoever submitted a command is told its fate: stop_now() drops what waits (each is told)
// and sends "end" in its place.
TEST(ServerLinkPacing, CommandsDroppedForAnImmediateEndAreToldSo) {
  StandInServer server;
  LinkThread viewer(server.port());
  CommandPacer& pacer = viewer.pacer;
  std::vector<std::string> told;  // on the link's thread, read once it has ended
  auto tell = [&told](std::string name) {
    return [&told, name](const boost::system::error_code& error) {
      told.push_back(name + ": " + (error ? CommandPacer::explain(error) : "sent"));
    };
  };
  ASSERT_EQ(pacer.submit("$100100100", tell("first")), CommandPacer::Submitted::queued);
  ASSERT_EQ(pacer.submit("$200200200", tell("second")), CommandPacer::Submitted::queued);
  viewer.events.frame = [&](const SharedFrame&) { pacer.frame_arrived(); };
  viewer.run();

  ASSERT_TRUE(server.accept_viewer(STARTUP_LIMIT));
  std::promise<void> stopped;
  boost::asio::post(viewer.io, [&] {
    pacer.stop_now();
    stopped.set_value();
  });
  stopped.get_future().wait();
  ASSERT_TRUE(server.send_frame(1));
  EXPECT_EQ(server.receive(RUN_LIMIT), STOP_COMMAND);
  boost::asio::post(viewer.io, [&] { viewer.link.close(); });
  viewer.thread.join();
  const std::string dropped = CommandPacer::explain(COMMAND_DROPPED);
  EXPECT_EQ(told, (std::vector<std::string>{"first: " + dropped, "second: " + dropped}));
}

}  // namespace
