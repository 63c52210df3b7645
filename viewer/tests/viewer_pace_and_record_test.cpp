// heatplate-view's --pace and --record against the real server: a paced run holds the
// server to the frames read, and a recording is a .npy file of the frames as sent.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <boost/asio/io_context.hpp>
#include <fstream>
#include <iterator>
#include <thread>
#include <vector>

#include "link_events.h"
#include "stand_in_server.h"
#include "support/console_text.h"
#include "viewer/run/server_link.h"
#include "viewer_process.h"

namespace {

using namespace viewer;
using namespace viewer_test;

// Iterations the server may run ahead of the frames read: the socket buffers between the two.
constexpr std::size_t RUN_AHEAD_LIMIT = 40;

std::string read_all(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), {}};
}

// The first `count` frames of a fresh server, read directly: without commands every run
// of the server sends the same frames.
std::vector<SharedFrame> frames_of_a_fresh_run(std::size_t count) {
  ListeningServer server;
  boost::asio::io_context io;
  LinkEvents events;
  ServerLink link(io, "127.0.0.1", static_cast<unsigned short>(server.port), std::chrono::seconds(5), events, events);
  std::vector<SharedFrame> frames;
  events.frame = [&](const SharedFrame& frame) {
    // A copy: the link reads into blocks it reuses.
    frames.push_back(std::make_shared<const FrameBlock>(*frame));
    if (frames.size() == count) link.close();
  };
  events.closed = [&](bool, const std::string&) { io.stop(); };
  link.start();
  io.run_for(STARTUP_LIMIT);
  server.process.wait_exit();
  return frames;
}

TEST(ViewerPace, ReadsNoFasterThanThePaceAndHoldsTheServerToIt) {
  ListeningServer server;
  const auto started = std::chrono::steady_clock::now();
  ViewerProcess viewer({"--port", std::to_string(server.port), "--pace", "20", "--frames", "20"});
  ASSERT_EQ(viewer.wait_exit(), 0) << viewer.output();
  // Twenty frames at twenty a second: the first comes after one tick, so at least a second
  // (a slower machine only takes longer).
  EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::seconds(1));
  ASSERT_EQ(server.process.wait_exit(), 0);
  // The server waited for its reader: it ran no further than the buffers between them allow.
  const int iterations = harness::count_status_marks(server.process.output());
  EXPECT_GE(iterations, 20) << server.process.output().substr(0, 400);
  EXPECT_LE(iterations, static_cast<int>(20 + RUN_AHEAD_LIMIT)) << server.process.output().substr(0, 400);
}

// Checks a .npy file's header (format 1.0: magic, version, a little-endian header length,
// then the dictionary, padded with blanks and ended by a line end so that the data starts on
// a 64-byte boundary) for `frames` frames of the plate; returns where its data starts.
std::size_t expect_npy_header(const std::string& bytes, std::size_t frames) {
  if (bytes.size() < 10) {
    ADD_FAILURE() << "no header in " << bytes.size() << " bytes";
    return bytes.size();
  }
  EXPECT_EQ(bytes.substr(0, 8), std::string("\x93NUMPY\x01\x00", 8));
  const std::size_t header_length = static_cast<unsigned char>(bytes[8]) | static_cast<unsigned char>(bytes[9]) << 8;
  const std::size_t data_start = 10 + header_length;
  EXPECT_EQ(data_start % 64, 0u);
  const std::string dictionary = bytes.substr(10, header_length);
  EXPECT_EQ(dictionary.back(), '\n');
  EXPECT_NE(dictionary.find("'descr': '|u1'"), std::string::npos) << dictionary;
  EXPECT_NE(dictionary.find("'fortran_order': False"), std::string::npos) << dictionary;
  EXPECT_NE(dictionary.find("'shape': (" + std::to_string(frames) + ", 500, 500)"), std::string::npos) << dictionary;
  return data_start;
}

TEST(ViewerRecord, WritesEveryKthFrameAsANpyArrayOfTheBytesSent) {
  constexpr std::size_t FRAMES = 4;
  constexpr std::size_t EVERY = 3;
  ListeningServer server;
  const auto file = harness::scratch_folder("record") / "run.npy";
  ViewerProcess viewer({"--port", std::to_string(server.port), "--record", file.string(), "--frames",
                        std::to_string(FRAMES), "--every", std::to_string(EVERY)});
  ASSERT_EQ(viewer.wait_exit(), 0) << viewer.output();
  EXPECT_NE(viewer.output().find("Recorded 4 frames to"), std::string::npos) << viewer.output();
  server.process.wait_exit();

  const std::string bytes = read_all(file);
  const std::size_t data_start = expect_npy_header(bytes, FRAMES);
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

// A server gone before the recording is full: the file holds the frames read, and its header
// says how many, so that numpy loads it (an array's shape must match the bytes that follow).
TEST(ViewerRecord, ARecordingCutShortSaysHowManyFramesItHolds) {
  StandInServer server;
  const auto file = harness::scratch_folder("record-cut-short") / "run.npy";
  ViewerProcess viewer({"--port", std::to_string(server.port()), "--record", file.string(), "--frames", "5"});
  ASSERT_TRUE(server.accept_viewer(STARTUP_LIMIT)) << viewer.output();
  for (const std::uint8_t fill : {1, 2}) ASSERT_TRUE(server.send_frame(fill));
  // Both frames are read (and written) before the close is: they came before it.
  server.close_viewer();
  EXPECT_EQ(viewer.wait_exit(), 1) << viewer.output();
  EXPECT_NE(viewer.output().find("has only 2 of 5 frames"), std::string::npos) << viewer.output();

  const std::string bytes = read_all(file);
  const std::size_t data_start = expect_npy_header(bytes, 2);
  ASSERT_EQ(bytes.size(), data_start + 2 * FRAME_BYTES);
  EXPECT_EQ(bytes.substr(data_start, FRAME_BYTES), std::string(FRAME_BYTES, '\x01'));
  EXPECT_EQ(bytes.substr(data_start + FRAME_BYTES), std::string(FRAME_BYTES, '\x02'));
}

// The names in a folder: what a run left there.
std::vector<std::string> names_in(const std::filesystem::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

// --snapshot and --record alike: a file that cannot be written fails the run before it connects.
TEST(ViewerOutputFiles, AnUnwritablePathFailsBeforeConnecting) {
  const auto folder = harness::scratch_folder("unwritable");
  const auto missing = folder / "no-such-folder";
  const auto read_only = folder / "read-only.npy";
  std::ofstream(read_only) << "kept";
  std::filesystem::permissions(read_only, std::filesystem::perms::owner_read);
  const struct {
    std::string option, file, says;
  } cases[] = {
      {"--record", (missing / "run.npy").string(), "cannot write the recording to "},
      {"--snapshot", (missing / "first.png").string(), "cannot write the snapshot to "},
      {"--record", folder.string(), "cannot write the recording to "},
      {"--snapshot", folder.string() + "/", "cannot write the snapshot to "},
      {"--record", read_only.string(), "cannot write the recording to "},
  };
  for (const auto& one : cases) {
    if (one.file == read_only.string() && geteuid() == 0) continue;  // root may write it all the same
    ViewerProcess viewer({"--port", std::to_string(harness::free_port()), one.option, one.file, "--frames", "3"});
    EXPECT_EQ(viewer.wait_exit(), 1) << one.option << " " << one.file;
    EXPECT_NE(viewer.output().find(one.says + one.file), std::string::npos) << viewer.output();
    EXPECT_EQ(viewer.output().find("Connecting"), std::string::npos) << viewer.output();
  }
  EXPECT_EQ(names_in(folder), std::vector<std::string>{"read-only.npy"});
}

// A run that never gets a frame (no server) leaves a file already at the path as it was.
TEST(ViewerOutputFiles, AFileAlreadyThereIsLeftAsItWasWhenNoFrameComes) {
  const auto folder = harness::scratch_folder("precious");
  const std::string precious(1'000'000, 'p');
  for (const char* option : {"--record", "--snapshot"}) {
    const auto file = folder / (std::string("precious") + (option == std::string("--record") ? ".npy" : ".png"));
    std::ofstream(file, std::ios::binary) << precious;
    ViewerProcess viewer({"--port", std::to_string(harness::free_port()), "--connect-wait", "0.3", option,
                          file.string(), "--frames", "10"});
    EXPECT_EQ(viewer.wait_exit(), 1) << viewer.output();
    EXPECT_NE(viewer.output().find("cannot connect to the server"), std::string::npos) << viewer.output();
    EXPECT_TRUE(read_all(file) == precious) << option << ": " << file << " was changed";
  }
  EXPECT_EQ(names_in(folder), (std::vector<std::string>{"precious.npy", "precious.png"}));
}

// The frames of a recording, from the file: its header's count and each frame's fill byte.
struct RecordedFrames {
  std::string shape;
  std::vector<int> fills;  // -1 for a frame not of one byte throughout
  std::size_t size = 0;
};

RecordedFrames recorded_frames(const std::filesystem::path& file) {
  const std::string bytes = read_all(file);
  RecordedFrames recorded{{}, {}, bytes.size()};
  if (bytes.size() < 128) return recorded;
  const auto shape = bytes.find("'shape': (");
  recorded.shape = bytes.substr(shape, bytes.find(')', shape) + 1 - shape);
  for (std::size_t at = 128; at + FRAME_BYTES <= bytes.size(); at += FRAME_BYTES) {
    const std::string_view frame(bytes.data() + at, FRAME_BYTES);
    const bool one_fill = frame.find_first_not_of(frame.front()) == std::string_view::npos;
    recorded.fills.push_back(one_fill ? static_cast<unsigned char>(frame.front()) : -1);
  }
  return recorded;
}

// Sending frames filled 1, 2, 3, ... to the viewer as it reads them.
void send_frames(StandInServer& server, int from, int to) {
  for (int fill = from; fill <= to; ++fill) {
    if (!server.send_frame(static_cast<std::uint8_t>(fill))) return;  // the viewer has gone
  }
}

// Out of room (here a limit on the size of a file the viewer may write, which makes a write
// fail as a full disk does): the frames written whole are kept, the header says how many, the
// reason is said once, and the run fails.
TEST(ViewerRecord, OutOfRoomTheWholeFramesAreKeptAndTheReasonSaidOnce) {
  constexpr int ROOM_FOR_FRAMES = 12;
  StandInServer server;
  const auto file = harness::scratch_folder("full") / "run.npy";
  // A limit past which a write fails (EFBIG) rather than ending the program with SIGXFSZ.
  struct sigaction ignore {};
  struct sigaction before {};
  ignore.sa_handler = SIG_IGN;
  ASSERT_EQ(sigaction(SIGXFSZ, &ignore, &before), 0);
  ViewerProcess viewer({"--port", std::to_string(server.port()), "--record", file.string(), "--frames", "100"});
  ASSERT_EQ(sigaction(SIGXFSZ, &before, nullptr), 0);  // the viewer keeps it ignored
  ASSERT_TRUE(server.accept_viewer(STARTUP_LIMIT)) << viewer.output();
  const rlimit room{128 + ROOM_FOR_FRAMES * FRAME_BYTES + FRAME_BYTES / 3, RLIM_INFINITY};
  ASSERT_EQ(prlimit(viewer.pid(), RLIMIT_FSIZE, &room, nullptr), 0);
  send_frames(server, 1, ROOM_FOR_FRAMES + 8);

  ASSERT_EQ(viewer.wait_exit(), 1) << viewer.output();
  const std::string output = viewer.output();
  // Wine tells the Windows viewer of the size limit's EFBIG as an invalid argument.
  const std::string reason = "cannot write a frame to " + file.string() + ": " +
                             (harness::is_windows(harness::VIEWER) ? "Invalid argument" : "File too large");
  EXPECT_NE(output.find(reason), std::string::npos) << output;
  EXPECT_EQ(output.find(reason), output.rfind(reason)) << "said more than once:\n" << output;
  EXPECT_EQ(output.find("Success"), std::string::npos) << output;
  EXPECT_NE(output.find("has only 12 of 100 frames"), std::string::npos) << output;
  const RecordedFrames recorded = recorded_frames(file);
  EXPECT_EQ(recorded.shape, "'shape': (12, 500, 500)");
  EXPECT_EQ(recorded.size, 128 + ROOM_FOR_FRAMES * FRAME_BYTES);
  EXPECT_EQ(recorded.fills, (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}));
  EXPECT_EQ(names_in(file.parent_path()), std::vector<std::string>{"run.npy"});
}

// The folder of a recording removed while it records: the frames are lost, and the viewer says
// so and fails, rather than telling of a file that is not there.
TEST(ViewerRecord, AFolderRemovedWhileItRecordsIsToldOfAsLost) {
  StandInServer server;
  const auto folder = harness::scratch_folder("removed") / "run";
  std::filesystem::create_directories(folder);
  const auto file = folder / "run.npy";
  ViewerProcess viewer({"--port", std::to_string(server.port()), "--record", file.string(), "--frames", "3"});
  ASSERT_TRUE(server.accept_viewer(STARTUP_LIMIT)) << viewer.output();
  send_frames(server, 1, 2);
  // Both frames written, wherever the viewer writes them in the folder.
  const auto deadline = std::chrono::steady_clock::now() + STARTUP_LIMIT;
  auto written = [&] {
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
      if (entry.file_size() >= 128 + 2 * FRAME_BYTES) return true;
    }
    return false;
  };
  while (!written() && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  ASSERT_TRUE(written()) << viewer.output();
  std::filesystem::remove_all(folder);
  send_frames(server, 3, 3);

  EXPECT_EQ(viewer.wait_exit(), 1) << viewer.output();
  EXPECT_NE(viewer.output().find("the folder " + folder.string() + " was removed"), std::string::npos)
      << viewer.output();
  EXPECT_EQ(viewer.output().find("Recorded"), std::string::npos) << viewer.output();
  EXPECT_FALSE(std::filesystem::exists(folder));
}

}  // namespace
