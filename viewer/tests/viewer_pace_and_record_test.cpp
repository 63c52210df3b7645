// heatplate-view's --pace and --record against the real server: a paced run holds the
// server to the frames read, and a recording is a .npy file of the frames as sent.

#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>
#include <fstream>
#include <iterator>
#include <vector>

#include "link_events.h"
#include "test_programs.h"
#include "viewer/server/server_link.h"

namespace {

using namespace viewer;
using namespace viewer_test;

// Iterations the server may run ahead of the frames read: the socket buffers between the two.
constexpr std::size_t RUN_AHEAD_LIMIT = 40;

std::size_t status_marks(const std::string& console) {
  const auto start = console.find("Thread iniciado");
  const auto end = console.find("Tiempo es");
  if (start == std::string::npos) return 0;
  const std::string loop = console.substr(start, end == std::string::npos ? std::string::npos : end - start);
  return static_cast<std::size_t>(std::count(loop.begin(), loop.end(), '.'));
}

std::string read_all(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), {}};
}

// The first `count` frames of a fresh server, read directly: without commands every run
// of the server sends the same frames.
std::vector<SharedFrame> frames_of_a_fresh_run(std::size_t count) {
  RunningServer server;
  boost::asio::io_context io;
  LinkEvents events;
  ServerLink link(io, "127.0.0.1", server.port, std::chrono::seconds(5), events);
  std::vector<SharedFrame> frames;
  events.frame = [&](const SharedFrame& frame) {
    // A copy: the link reads into blocks it reuses.
    frames.push_back(std::make_shared<const FrameBlock>(*frame));
    if (frames.size() == count) link.close();
  };
  events.closed = [&](bool, const std::string&) { io.stop(); };
  link.start();
  io.run_for(std::chrono::seconds(20));
  server.process.wait_for_exit(EXIT_LIMIT);
  return frames;
}

TEST(ViewerPace, ReadsNoFasterThanThePaceAndHoldsTheServerToIt) {
  RunningServer server;
  const auto started = std::chrono::steady_clock::now();
  ChildProcess viewer(VIEWER_PROGRAM, {"--port", std::to_string(server.port), "--pace", "20", "--frames", "20"});
  ASSERT_EQ(viewer.wait_for_exit(EXIT_LIMIT), 0) << viewer.output();
  // Twenty frames at twenty a second: the first comes after one tick, so at least a second.
  EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::seconds(1));
  ASSERT_EQ(server.process.wait_for_exit(EXIT_LIMIT), 0);
  // The server waited for its reader: it ran no further than the buffers between them allow.
  EXPECT_LE(status_marks(server.process.output()), 20 + RUN_AHEAD_LIMIT) << server.process.output().substr(0, 400);
}

TEST(ViewerRecord, WritesEveryKthFrameAsANpyArrayOfTheBytesSent) {
  constexpr std::size_t FRAMES = 4;
  constexpr std::size_t EVERY = 3;
  RunningServer server;
  const auto file = scratch_folder("record") / "run.npy";
  ChildProcess viewer(VIEWER_PROGRAM, {"--port", std::to_string(server.port), "--record", file.string(), "--frames",
                                       std::to_string(FRAMES), "--every", std::to_string(EVERY)});
  ASSERT_EQ(viewer.wait_for_exit(EXIT_LIMIT), 0) << viewer.output();
  EXPECT_NE(viewer.output().find("Recorded 4 frames to"), std::string::npos) << viewer.output();
  server.process.wait_for_exit(EXIT_LIMIT);

  const std::string bytes = read_all(file);
  // Format 1.0: magic, version, a little-endian header length, then the dictionary, padded
  // with blanks and ended by a line end so that the data starts on a 64-byte boundary.
  ASSERT_GE(bytes.size(), 10u);
  EXPECT_EQ(bytes.substr(0, 8), std::string("\x93NUMPY\x01\x00", 8));
  const std::size_t header_length = static_cast<unsigned char>(bytes[8]) | static_cast<unsigned char>(bytes[9]) << 8;
  const std::size_t data_start = 10 + header_length;
  EXPECT_EQ(data_start % 64, 0u);
  const std::string dictionary = bytes.substr(10, header_length);
  EXPECT_EQ(dictionary.back(), '\n');
  EXPECT_NE(dictionary.find("'descr': '|u1'"), std::string::npos) << dictionary;
  EXPECT_NE(dictionary.find("'fortran_order': False"), std::string::npos) << dictionary;
  EXPECT_NE(dictionary.find("'shape': (4, 500, 500)"), std::string::npos) << dictionary;
  ASSERT_EQ(bytes.size(), data_start + FRAMES * FRAME_BYTES);

  const std::vector<SharedFrame> sent = frames_of_a_fresh_run(FRAMES * EVERY);
  ASSERT_EQ(sent.size(), FRAMES * EVERY);
  for (std::size_t i = 0; i < FRAMES; ++i) {
    const FrameBlock& frame = *sent[(i + 1) * EVERY - 1];  // frames 3, 6, 9, 12
    const std::string_view recorded(bytes.data() + data_start + i * FRAME_BYTES, FRAME_BYTES);
    EXPECT_TRUE(recorded == std::string_view(reinterpret_cast<const char*>(frame.bytes.data()), FRAME_BYTES))
        << "recorded frame " << i << " is not frame " << frame.number;
  }
}

// --snapshot and --record alike: a file that cannot be written fails the run before it connects.
TEST(ViewerOutputFiles, AnUnwritablePathFailsBeforeConnecting) {
  const auto missing = scratch_folder("unwritable") / "no-such-folder";
  const struct {
    std::string option, file, says;
  } cases[] = {
      {"--record", (missing / "run.npy").string(), "cannot write the recording to "},
      {"--snapshot", (missing / "first.png").string(), "cannot write the snapshot to "},
  };
  for (const auto& one : cases) {
    ChildProcess viewer(VIEWER_PROGRAM,
                        {"--port", std::to_string(free_loopback_port()), one.option, one.file, "--frames", "3"});
    EXPECT_EQ(viewer.wait_for_exit(EXIT_LIMIT), 1) << one.option;
    EXPECT_NE(viewer.output().find(one.says + one.file), std::string::npos) << viewer.output();
    EXPECT_EQ(viewer.output().find("Connecting"), std::string::npos) << viewer.output();
  }
}

}  // namespace
