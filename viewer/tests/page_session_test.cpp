// What a page is told by a running heatplate-view whose server is a stand-in the test
// drives by hand: when a command has really gone out, and when the server has gone quiet.

#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <charconv>
#include <deque>
#include <memory>
#include <optional>
#include <thread>

#include "page_client.h"
#include "served_page.h"
#include "stand_in_server.h"
#include "viewer/run/command_pacer.h"
#include "viewer/run/server_link.h"
#include "wire/wire.h"

namespace {

using namespace viewer_test;
namespace asio = boost::asio;
namespace beast = boost::beast;

// Long enough for a command the pacer would send after its gap to arrive, many times over.
constexpr std::chrono::milliseconds QUIET_SPELL = 10 * viewer::COMMAND_GAP;
// Generous: the viewer tells of a stall after STALL_AFTER, however loaded the machine.
constexpr std::chrono::milliseconds ANSWER_LIMIT = viewer::STALL_AFTER + std::chrono::seconds(20);

// A viewer serving the page, connected to the stand-in, and one tab's WebSocket to it.
class PageSession : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(page_.wait_until_served("in a browser"));
    ASSERT_TRUE(server_.accept_viewer(STARTUP_LIMIT));

    tab_ = open_page_socket(io_, page_.port, page_.host, {page_.origin(), ""});
    ASSERT_FALSE(tab_->error) << tab_->error.message();
    tab_->ws.text(true);
    read_on();
  }

  void say(const std::string& message) { tab_->ws.write(asio::buffer(message)); }

  // The first text from the viewer, from now on, that starts with `start` (the ones before
  // it are passed over); nullopt if none comes within `limit`.
  std::optional<std::string> wait_for(std::string_view start, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    io_.restart();  // an I/O context that ran out of work (the handshake's) has stopped
    for (;;) {
      while (!texts_.empty()) {
        std::string text = std::move(texts_.front());
        texts_.pop_front();
        if (text.starts_with(start)) return text;
      }
      if (closed_ || io_.run_one_until(deadline) == 0) return std::nullopt;
    }
  }

  StandInServer server_;
  ServedPage page_{{"--port", std::to_string(server_.port())}};
  ViewerProcess& viewer_ = page_.viewer;

 private:
  // One read stays pending across wait_for calls, so that a quiet spell cancels nothing.
  void read_on() {
    tab_->ws.async_read(incoming_, [this](const beast::error_code& error, std::size_t) {
      if (error) {
        closed_ = true;
        return;
      }
      if (tab_->ws.got_text()) texts_.push_back(beast::buffers_to_string(incoming_.data()));
      incoming_.clear();
      read_on();
    });
  }

  asio::io_context io_;
  std::unique_ptr<PageSocket> tab_;
  beast::flat_buffer incoming_;
  std::deque<std::string> texts_;
  bool closed_ = false;
};

// The pacer sends nothing before the server's first frame: until the spot has been written
// the tab is told it is queued, never that it was sent.
TEST_F(PageSession, ACommandIsSaidSentOnlyOnceWrittenToTheServer) {
  const std::string spot = "Spot at column 1, row 1, 1° ";
  say("spot 1 1 1");
  EXPECT_EQ(wait_for("notice ", ANSWER_LIMIT), "notice info " + spot + "queued ($001001001)");
  EXPECT_EQ(server_.receive(QUIET_SPELL), std::nullopt);
  EXPECT_EQ(wait_for("notice ", QUIET_SPELL), std::nullopt) << "said sent before it was";

  ASSERT_TRUE(server_.send_frame(1));
  EXPECT_EQ(server_.receive(ANSWER_LIMIT), "$001001001");
  EXPECT_EQ(wait_for("notice ", ANSWER_LIMIT), "notice info " + spot + "sent ($001001001)");
}

// A command still waiting when the server goes away is said not to have been sent.
TEST_F(PageSession, ACommandTheServerNeverGotIsSaidSo) {
  say("spot 2 2 2");
  ASSERT_TRUE(wait_for("notice info ", ANSWER_LIMIT));
  server_.close_viewer();
  EXPECT_EQ(wait_for("notice ", ANSWER_LIMIT),
            "notice error Spot at column 2, row 2, 2° not sent: the server is not connected");
}

// The seconds a stall message says the server has been quiet ("state stalled SECONDS ..."); -1 if none.
int quiet_seconds(const std::string& message) {
  constexpr std::string_view STALLED = "state stalled ";
  if (!message.starts_with(STALLED)) return -1;
  int seconds = -1;
  const auto [end, error] = std::from_chars(message.data() + STALLED.size(), message.data() + message.size(), seconds);
  return error == std::errc{} && end != message.data() + message.size() && *end == ' ' ? seconds : -1;
}

// Silence in the middle of a frame is a stall, told to the page until bytes come again, with
// how long the server has been quiet: to a page that joins later too, by then.
TEST_F(PageSession, AServerThatGoesQuietIsSaidToHaveStalled) {
  ASSERT_TRUE(server_.send_frame(1));
  ASSERT_TRUE(wait_for("state running ", ANSWER_LIMIT));
  const std::string frame(FRAME_BYTES, '\x02');
  ASSERT_TRUE(server_.send_bytes(std::string_view(frame).substr(0, FRAME_BYTES / 2)));
  const auto stalled = wait_for("state ", ANSWER_LIMIT);
  ASSERT_TRUE(stalled);
  EXPECT_GE(quiet_seconds(*stalled), viewer::STALL_AFTER.count()) << *stalled;
  EXPECT_NE(stalled->find("has sent nothing"), std::string::npos) << *stalled;
  EXPECT_TRUE(viewer_.wait_for_output("the server has sent nothing for", ANSWER_LIMIT)) << viewer_.output();

  // Pages that join as the stall goes on are told of the time by then, until one is told of
  // more than when it began.
  const std::string host = "127.0.0.1:" + std::to_string(page_port(viewer_));
  const auto deadline = std::chrono::steady_clock::now() + ANSWER_LIMIT;
  asio::io_context io;
  int told = -1;
  while (told <= viewer::STALL_AFTER.count() + 1 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
    const auto later = open_page_socket(io, page_port(viewer_), host, {"http://" + host, ""});
    ASSERT_FALSE(later->error) << later->error.message();
    told = quiet_seconds(read_text(*later));
    ASSERT_GE(told, viewer::STALL_AFTER.count());
  }
  EXPECT_GT(told, viewer::STALL_AFTER.count() + 1);

  ASSERT_TRUE(server_.send_bytes(std::string_view(frame).substr(FRAME_BYTES / 2)));
  const auto again = wait_for("state ", ANSWER_LIMIT);
  ASSERT_TRUE(again);
  EXPECT_TRUE(again->starts_with("state running ")) << *again;
}

// While the run is paused the viewer itself reads nothing: the server's silence is no stall.
TEST_F(PageSession, APausedRunIsNoStall) {
  ASSERT_TRUE(server_.send_frame(1));
  ASSERT_TRUE(wait_for("state running ", ANSWER_LIMIT));
  say("pace pause");
  ASSERT_TRUE(wait_for("pace full paused", ANSWER_LIMIT));
  ASSERT_TRUE(server_.send_frame(2));  // the frame being read when the pause came still arrives
  EXPECT_EQ(wait_for("state ", 2 * viewer::STALL_AFTER), std::nullopt);
}

}  // namespace
