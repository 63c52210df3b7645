// What tabs of a running heatplate-view are sent of the server's frames: each frame byte for
// byte, deflated for a tab that asks for that or plain; each deflated once however many tabs
// are sent it, and no more often than a display shows frames, however many tabs ask.

#include <gtest/gtest.h>
#include <signal.h>

#include <boost/asio/io_context.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <charconv>
#include <cstring>
#include <regex>
#include <set>
#include <vector>

#include "deflated_frames.h"
#include "page_client.h"
#include "stand_in_server.h"
#include "support/plate_model.h"
#include "viewer/web/protocol/page_protocol.h"
#include "viewer_process.h"
#include "wire/wire.h"

namespace {

using namespace viewer_test;
namespace asio = boost::asio;
namespace beast = boost::beast;

// A frame as a tab reads it: the header's number and encoding, and the bytes once read back.
struct ReceivedFrame {
  std::uint64_t number = 0;
  double encoding = -1;
  std::optional<std::string> bytes;  // nullopt: a deflated frame that does not inflate to one
  std::size_t wire_bytes = 0;        // the message's length
};

// A tab of the page: its WebSocket, taking deflated frames or plain ones.
class Tab {
 public:
  Tab(asio::io_context& io, unsigned short port, bool deflated) {
    const std::string host = "127.0.0.1:" + std::to_string(port);
    socket_ = open_page_socket(io, port, host, {"http://" + host, ""});
    EXPECT_FALSE(socket_->error) << socket_->error.message();
    if (deflated) say("frames deflated");
  }

  void say(const std::string& message) {
    socket_->ws.text(true);
    socket_->ws.write(asio::buffer(message));
  }

  void ask() { say("ready"); }

  // The next frame, passing over the text messages before it.
  ReceivedFrame next_frame() {
    beast::flat_buffer buffer;
    do {
      buffer.clear();
      read_message(*socket_, buffer);
    } while (!socket_->ws.got_binary());
    const std::string message = beast::buffers_to_string(buffer.data());
    ReceivedFrame frame;
    frame.wire_bytes = message.size();
    double fields[4] = {};
    EXPECT_GE(message.size(), sizeof fields);
    std::memcpy(fields, message.data(), std::min(sizeof fields, message.size()));
    frame.number = static_cast<std::uint64_t>(fields[0]);
    frame.encoding = fields[3];
    const std::string_view payload = std::string_view(message).substr(viewer::FRAME_HEADER_BYTES);
    if (frame.encoding == 1) {
      frame.bytes = inflate_frame(payload);
    } else if (frame.encoding == 0 && payload.size() == FRAME_BYTES) {
      frame.bytes = std::string(payload);
    }
    return frame;
  }

  ReceivedFrame ask_for_frame() {
    ask();
    return next_frame();
  }

 private:
  std::unique_ptr<PageSocket> socket_;
};

// A frame that deflates well: a smooth ramp, as the plate's field is.
std::string smooth_frame(unsigned seed) {
  std::string frame(FRAME_BYTES, '\0');
  for (std::size_t i = 0; i < frame.size(); ++i) frame[i] = static_cast<char>((i / 500 + i % 500 / 7 + seed) % 256);
  return frame;
}

// The server's first frame, whose steps are nearly all zeros.
std::string first_frame() {
  const std::vector<std::uint8_t> frame = model::frame_after_steps(1);
  return {frame.begin(), frame.end()};
}

// Noise all through: no deflating shortens it.
std::string noise_frame(unsigned seed) {
  std::string frame(FRAME_BYTES, '\0');
  unsigned state = seed;
  for (char& byte : frame) {
    state = state * 1103515245u + 12345u;
    byte = static_cast<char>(state >> 24);
  }
  return frame;
}

// The frames deflated, from the line the viewer ends with; -1 if it has not said.
long frames_deflated(const std::string& output) {
  std::smatch found;
  if (!std::regex_search(output, found, std::regex(R"(, (\d+) frames deflated for them)"))) return -1;
  return std::stol(found[1]);
}

void stop_viewer(ViewerProcess& viewer, StandInServer& server) {
  viewer.send_signal(SIGINT);
  const std::optional<std::string> asked = server.receive(EXIT_LIMIT);
  EXPECT_TRUE(asked && asked->find("end") != std::string::npos);
  server.close_viewer();
  EXPECT_EQ(viewer.wait_exit(), 0) << viewer.output();
}

// Tabs that take deflated frames and one that takes them plain, asking for each frame the
// stand-in sends: every tab is sent each one byte for byte, deflated where that makes it
// shorter (noise goes plain), and each is deflated once for all the tabs.
TEST(PageFrames, ArriveByteForByteDeflatedOrPlainAndEachIsDeflatedOnce) {
  StandInServer server;
  ViewerProcess viewer({"--port", std::to_string(server.port()), "--http", "127.0.0.1:0"});
  ASSERT_TRUE(server.accept_viewer(STARTUP_LIMIT)) << viewer.output();
  const std::string frames[] = {first_frame(),  smooth_frame(1), half_noise_frame(2), std::string(FRAME_BYTES, '\x4a'),
                                noise_frame(3), smooth_frame(4)};
  const bool deflates[] = {true, true, true, true, false, true};
  ASSERT_TRUE(server.send_bytes(frames[0]));
  ASSERT_TRUE(viewer.wait_for_output("Connected to the server", STARTUP_LIMIT)) << viewer.output();
  const unsigned short port = page_port(viewer);
  ASSERT_NE(port, 0) << viewer.output();

  asio::io_context io;
  std::vector<std::unique_ptr<Tab>> tabs;
  for (int i = 0; i < 3; ++i) tabs.push_back(std::make_unique<Tab>(io, port, true));
  Tab plain(io, port, false);

  for (std::size_t i = 0; i < std::size(frames); ++i) {
    if (i > 0) {
      ASSERT_TRUE(server.send_bytes(frames[i]));
    }
    // A tab that has the frame before waits for this one: each is sent it.
    for (auto& tab : tabs) tab->ask();
    plain.ask();
    for (auto& tab : tabs) {
      const ReceivedFrame got = tab->next_frame();
      EXPECT_EQ(got.number, i + 1);
      EXPECT_EQ(got.encoding, deflates[i] ? 1 : 0) << "frame " << i + 1;
      ASSERT_TRUE(got.bytes) << "frame " << i + 1 << " does not inflate to a frame";
      EXPECT_TRUE(*got.bytes == frames[i]) << "frame " << i + 1;
      if (deflates[i]) {
        EXPECT_LT(got.wire_bytes, FRAME_BYTES);
      }
    }
    const ReceivedFrame got = plain.next_frame();
    EXPECT_EQ(got.number, i + 1);
    EXPECT_EQ(got.encoding, 0);
    EXPECT_TRUE(got.bytes && *got.bytes == frames[i]) << "frame " << i + 1;
  }
  tabs.clear();
  stop_viewer(viewer, server);
  EXPECT_EQ(frames_deflated(viewer.output()), 5) << viewer.output();
}

// Tabs that each ask again as soon as a frame comes, on the real server's thousands of frames
// a second: the frames they are sent are the ones deflated, each once, and no more of them
// than a display shows in the time it took (one each 1/DISPLAY_RATE s, one to start, and one
// that the clock made ahead of its interval by what deflating takes, at most half of one).
// However the tabs cap their frames: a tab capped far above the display's rate, saying its cap
// again before each ask, costs the others nothing (a display interval of 1/cap would make
// nearly every ask a frame of its own to deflate, as fast as deflating goes), and no more does
// a plain one.
TEST(PageFrames, TheDeflatingIsBoundedByTheDisplayNotByTheTabsNorTheirCaps) {
  constexpr int TABS = 6;
  constexpr int FRAMES_EACH = 30;
  const struct {
    const char* name;
    std::vector<std::string> caps;  // a tab each beside the others, saying "cap N" before each ask
    bool capped_plain;
  } cases[] = {
      {"no cap", {}, false},
      {"one tab at cap 1000", {"cap 1000"}, false},
      {"a plain tab at cap 1000", {"cap 1000"}, true},
      {"tabs at caps of 1000, 60 and 999", {"cap 1000", "cap 60", "cap 999"}, false},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.name);
    ListeningServer server;
    ViewerProcess viewer({"--port", std::to_string(server.port), "--http", "127.0.0.1:0"});
    ASSERT_TRUE(viewer.wait_for_output("Connected to the server", STARTUP_LIMIT)) << viewer.output();
    const unsigned short port = page_port(viewer);
    ASSERT_NE(port, 0) << viewer.output();

    asio::io_context io;
    std::vector<std::unique_ptr<Tab>> tabs;
    std::vector<std::string> says(TABS);  // before each ask
    for (int i = 0; i < TABS; ++i) tabs.push_back(std::make_unique<Tab>(io, port, true));
    for (const std::string& cap : test.caps) {
      tabs.push_back(std::make_unique<Tab>(io, port, !test.capped_plain));
      says.push_back(cap);
    }
    const auto ask = [&](std::size_t i) {
      if (!says[i].empty()) tabs[i]->say(says[i]);
      tabs[i]->ask();
    };
    std::set<std::uint64_t> distinct;
    std::vector<std::uint64_t> last(tabs.size(), 0);
    const auto started = std::chrono::steady_clock::now();
    for (std::size_t i = 0; i < tabs.size(); ++i) ask(i);
    for (int round = 0; round < FRAMES_EACH; ++round) {
      for (std::size_t i = 0; i < tabs.size(); ++i) {
        const ReceivedFrame got = tabs[i]->next_frame();
        EXPECT_GT(got.number, last[i]);  // newer each time, never one it had
        last[i] = got.number;
        EXPECT_TRUE(got.bytes);
        if (i < TABS || !test.capped_plain) {
          EXPECT_EQ(got.encoding, 1);
          distinct.insert(got.number);
        }
        if (round + 1 < FRAMES_EACH) ask(i);
      }
    }
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - started;
    tabs.clear();

    viewer.send_signal(SIGINT);
    ASSERT_EQ(viewer.wait_exit(), 0) << viewer.output();
    EXPECT_EQ(server.process.wait_exit(), 0);
    const long deflated = frames_deflated(viewer.output());
    EXPECT_EQ(deflated, static_cast<long>(distinct.size())) << viewer.output();
    EXPECT_LE(static_cast<double>(deflated), took.count() * viewer::DISPLAY_RATE + 2)
        << deflated << " frames deflated in " << took.count() << " s";
  }
}

}  // namespace
