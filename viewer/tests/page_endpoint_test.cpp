// The page's HTTP and WebSocket endpoint of a running heatplate-view, reached as a browser
// would reach it, and as another web site or a DNS rebinding trick would try to.

#include <gtest/gtest.h>
#include <signal.h>

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>

#include "deflated_frames.h"
#include "page_client.h"
#include "served_page.h"
#include "stand_in_server.h"
#include "viewer/web/transport/websocket_session.h"

namespace {

using namespace viewer_test;
namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;

constexpr std::size_t FRAME_MESSAGE_BYTES = viewer::FRAME_HEADER_BYTES + 250000;

// The server and a viewer serving the page on a free loopback port, connected to each other.
class PageEndpoint : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(page_.wait_until_served());
    http_port_ = page_.port;
    own_host_ = page_.host;
  }

  void TearDown() override {
    // Ctrl-C: the viewer asks the server to end, and both finish cleanly.
    page_.stop();
    EXPECT_EQ(server_.process.wait_exit(), 0);
    EXPECT_NE(server_.process.output().find("recibido  3 bytes (end)"), std::string::npos);
  }

  // A WebSocket to the viewer with the given Host and Origin headers (no Origin if empty).
  using Socket = PageSocket;
  std::unique_ptr<Socket> open_socket(const std::string& host, const std::string& origin,
                                      const std::string& target = "/ws") {
    return open_page_socket(io_, http_port_, host, {origin, ""}, target);
  }

  // A plain HTTP request with the given Host header (and, for an upgrade, WebSocket headers and Origin).
  http::response<http::string_body> request(const std::string& target, const std::string& host,
                                            const std::string* upgrade_origin = nullptr) {
    return page_request(io_, http_port_, target, host, {upgrade_origin ? *upgrade_origin : "", ""},
                        upgrade_origin != nullptr);
  }
  http::response<http::string_body> get(const std::string& target, const std::string& host) {
    return request(target, host);
  }

  ListeningServer server_;
  ServedPage page_{{"--port", std::to_string(server_.port)}};
  ViewerProcess& viewer_ = page_.viewer;
  asio::io_context io_;
  unsigned short http_port_ = 0;
  std::string own_host_;
};

TEST_F(PageEndpoint, ServesThePageTheColourMapAndTheProtocol) {
  const auto page = get("/", own_host_);
  EXPECT_EQ(page.result(), http::status::ok);
  EXPECT_NE(page[http::field::content_type].find("text/html"), beast::string_view::npos);
  EXPECT_NE(page.body().find("<canvas id=\"field\""), std::string::npos);

  const auto colours = get("/colour-map.js", own_host_);
  EXPECT_EQ(colours.result(), http::status::ok);
  EXPECT_NE(colours.body().find("\"inferno\""), std::string::npos);
  // The page's numbers, from the viewer's own.
  const auto protocol = get("/page-protocol.js", own_host_);
  EXPECT_EQ(protocol.result(), http::status::ok);
  EXPECT_NE(protocol[http::field::content_type].find("text/javascript"), beast::string_view::npos);
  EXPECT_NE(
      protocol.body().find("export const FRAME_HEADER_BYTES = " + std::to_string(viewer::FRAME_HEADER_BYTES) + ";"),
      std::string::npos)
      << protocol.body();
  EXPECT_NE(protocol.body().find("export const PLATE_SIDE = 500;"), std::string::npos) << protocol.body();

  EXPECT_EQ(get("/nothing-here", own_host_).result(), http::status::not_found);
  EXPECT_EQ(get("/", "localhost:" + std::to_string(http_port_)).result(), http::status::ok);
  // A rebinding trick reaches the same socket under its own name.
  EXPECT_EQ(get("/", "rebound.example:" + std::to_string(http_port_)).result(), http::status::forbidden);
}

struct Intruder {
  std::string name;
  std::string host;  // "{own}" is the viewer's own host:port
  std::string origin;
};

TEST_F(PageEndpoint, RefusesWebSocketsFromAnyOtherOrigin) {
  const std::string port = std::to_string(http_port_);
  const Intruder intruders[] = {
      {"another web site", "{own}", "http://evil.example"},
      {"same host, other port", "{own}", "http://127.0.0.1:1"},
      {"secure scheme", "{own}", "https://" + own_host_},
      {"opaque origin", "{own}", "null"},
      {"no origin", "{own}", ""},
      {"rebound name", "rebound.example:" + port, "http://rebound.example:" + port},
      {"other port in host", "127.0.0.1:1", "http://127.0.0.1:1"},
  };
  for (const Intruder& intruder : intruders) {
    const std::string host = intruder.host == "{own}" ? own_host_ : intruder.host;
    EXPECT_EQ(request("/ws", host, &intruder.origin).result(), http::status::forbidden) << intruder.name;
  }
  // The same request from the page's own origin is taken.
  const std::string own_origin = "http://" + own_host_;
  EXPECT_EQ(request("/ws", own_host_, &own_origin).result(), http::status::switching_protocols);
  // None of them reached the server.
  EXPECT_EQ(server_.process.output().find("recibido"), std::string::npos);
}

// Two tabs of the page: each gets the newest frame when it asks, spots are formed or
// refused, and a spot from either reaches the server.
TEST_F(PageEndpoint, TabsGetFramesOnRequestAndSteerTheServer) {
  auto first = open_socket(own_host_, "http://" + own_host_);
  auto second =
      open_socket("localhost:" + std::to_string(http_port_), "http://localhost:" + std::to_string(http_port_));
  ASSERT_FALSE(first->error) << first->error.message();
  ASSERT_FALSE(second->error) << second->error.message();
  EXPECT_EQ(read_text(*first).rfind("state running ", 0), 0u);
  EXPECT_EQ(read_text(*second).rfind("state running ", 0), 0u);

  double previous = 0;
  for (Socket* tab : {first.get(), second.get(), first.get()}) {
    tab->ws.text(true);
    tab->ws.write(asio::buffer(std::string("ready")));
    beast::flat_buffer buffer;
    do {
      buffer.clear();
      read_message(*tab, buffer);
    } while (tab->ws.got_text() && beast::buffers_to_string(buffer.data()).starts_with("pace "));
    ASSERT_TRUE(tab->ws.got_binary());
    ASSERT_EQ(buffer.size(), FRAME_MESSAGE_BYTES);
    const auto* bytes = static_cast<const unsigned char*>(buffer.data().data());
    double number = 0;
    std::memcpy(&number, bytes, sizeof number);
    EXPECT_GE(number, 1.0);
    EXPECT_GE(number, previous);  // each request gets the newest frame, never an older one
    previous = number;
    const unsigned char* field = bytes + viewer::FRAME_HEADER_BYTES;
    EXPECT_EQ(field[0], 0);                // row 0, the top edge
    EXPECT_EQ(field[499 * 500 + 7], 100);  // row 499, the bottom edge
  }

  const struct {
    const char* message;
    const char* answer;
  } exchanges[] = {
      {"spot 250 240 1000", "notice error Spot not sent: temperature 1000 is out of range -99..999"},
      {"spot 250 240", "notice error A spot needs three whole numbers"},
      {"spot 12.5 3 4", "notice error A spot needs three whole numbers"},
      {"paint", "notice error The viewer does not know the message"},
      {"spot 250 240 200", "notice info Spot at column 250, row 240, 200° queued ($250240200)"},
  };
  for (const auto& exchange : exchanges) {
    first->ws.write(asio::buffer(std::string(exchange.message)));
    EXPECT_EQ(read_text(*first).rfind(exchange.answer, 0), 0u) << exchange.message;
  }
  // Each tab is told of its own spot going out, once it has been written to the server.
  second->ws.write(asio::buffer(std::string("spot -5 7 -99")));
  EXPECT_EQ(read_text(*second).rfind("notice info Spot at column -5, row 7, -99° queued ($-05007-99)", 0), 0u);
  EXPECT_EQ(read_text(*first).rfind("notice info Spot at column 250, row 240, 200° sent ($250240200)", 0), 0u);
  EXPECT_EQ(read_text(*second).rfind("notice info Spot at column -5, row 7, -99° sent ($-05007-99)", 0), 0u);

  EXPECT_TRUE(server_.process.wait_for_output("recibido  10 bytes ($250240200)", STARTUP_LIMIT));
  EXPECT_TRUE(server_.process.wait_for_output("recibido  10 bytes ($-05007-99)", STARTUP_LIMIT));
}

// Commands are text messages: the same bytes sent as binary are refused, not carried out.
// And a notice that quotes a message quotes whole characters only, so that it is still text.
TEST_F(PageEndpoint, OnlyTextMessagesAreTakenAndTheirQuotesAreWholeCharacters) {
  auto tab = open_socket(own_host_, "http://" + own_host_);
  ASSERT_FALSE(tab->error) << tab->error.message();
  ASSERT_EQ(read_text(*tab).rfind("state running ", 0), 0u);
  for (const char* command : {"end", "spot 250 240 200", "pace pause"}) {
    tab->ws.binary(true);
    tab->ws.write(asio::buffer(std::string(command)));
    EXPECT_EQ(read_text(*tab), "notice error The viewer takes text messages only, not binary ones") << command;
  }
  tab->ws.text(true);
  // "é" is two bytes, the 40th and 41st: a quote of 40 bytes would end in half of it.
  const std::string unknown = "x" + std::string(38, 'a') + "\xc3\xa9 and more";
  tab->ws.write(asio::buffer(unknown));
  EXPECT_EQ(read_text(*tab), "notice error The viewer does not know the message \"x" + std::string(38, 'a') + "\"");
  tab->ws.write(asio::buffer(std::string("pace ") + std::string(30, 'b') + "\xe2\x82\xac" + std::string(20, 'c')));
  EXPECT_EQ(read_text(*tab), "notice error The time control does not know \"" + std::string(30, 'b') + "\xe2\x82\xac" +
                                 std::string(7, 'c') + "\"");
  // The run was neither stopped, painted nor paused.
  tab->ws.write(asio::buffer(std::string("spot 1 1 1")));
  EXPECT_EQ(read_text(*tab), "notice info Spot at column 1, row 1, 1° queued ($001001001)");
  EXPECT_EQ(read_text(*tab), "notice info Spot at column 1, row 1, 1° sent ($001001001)");
  EXPECT_EQ(server_.process.output().find("$250240200"), std::string::npos);
  EXPECT_EQ(server_.process.output().find("(end)"), std::string::npos);
}

}  // namespace

namespace {

// A burst from a page: the spots that find room in the queue reach the server one receive
// each, in order; the rest are refused, none is merged or lost.
TEST_F(PageEndpoint, ABurstOfSpotsIsPacedAndBounded) {
  auto tab = open_socket(own_host_, "http://" + own_host_);
  ASSERT_FALSE(tab->error) << tab->error.message();
  read_text(*tab);  // the state

  constexpr int BURST = 24;
  for (int i = 0; i < BURST; ++i) {
    tab->ws.text(true);
    tab->ws.write(asio::buffer("spot " + std::to_string(100 + i) + " 200 150"));
  }
  // An answer to each spot in turn (queued or refused), and among them, as the pacer writes
  // them, one "sent" for each spot queued.
  int accepted = 0;
  int refused = 0;
  int sent = 0;
  while (accepted + refused < BURST || sent < accepted) {
    const std::string answer = read_text(*tab);
    if (answer.find("° sent ($") != std::string::npos) {
      EXPECT_NE(answer.find("($" + std::to_string(100 + sent) + "200150)"), std::string::npos) << answer;
      ++sent;
    } else if (answer.rfind("notice info Spot at column " + std::to_string(100 + accepted + refused), 0) == 0) {
      EXPECT_NE(answer.find("queued"), std::string::npos) << answer;
      ++accepted;
    } else {
      EXPECT_NE(answer.find("too many commands are waiting"), std::string::npos) << answer;
      ++refused;
    }
  }
  EXPECT_GE(accepted, 16);
  EXPECT_GT(refused, 0);

  const std::string last = "($" + std::to_string(100 + accepted - 1) + "200150)";
  ASSERT_TRUE(server_.process.wait_for_output(last, EXIT_LIMIT)) << "the last accepted spot never arrived";
  const std::string console = server_.process.output();
  std::size_t at = 0;
  for (int i = 0; i < accepted; ++i) {
    const std::string line = "recibido  10 bytes ($" + std::to_string(100 + i) + "200150)";
    const std::size_t found = console.find(line, at);
    ASSERT_NE(found, std::string::npos) << "spot " << i << " missing or out of order";
    at = found;
  }
}

}  // namespace

namespace {

// A tab that stops reading: notices pile up in the viewer and the oldest go, but never the
// server's state: a tab that reads again learns that the server has ended.
TEST_F(PageEndpoint, AStalledTabStillLearnsTheServersLastState) {
#if defined(__SANITIZE_THREAD__)
  // A question of queueing, not of threads, and ThreadSanitizer's viewer answers a few
  // thousand messages a second: the native and AddressSanitizer runs take this one.
  GTEST_SKIP() << "too slow under ThreadSanitizer";
#endif
  // The same queueing on every platform, and under an emulator 100,000 messages take minutes.
  if (harness::is_emulated(harness::VIEWER))
    GTEST_SKIP() << "too slow under an emulator: the native runs take this one";
  constexpr int NOTICES = 100'000;                   // some 6 MB of answers: more than the connection's buffers hold
  constexpr std::chrono::seconds ANSWER_LIMIT{120};  // as many messages take a sanitizer build a while
  auto stalled = open_socket(own_host_, "http://" + own_host_);
  ASSERT_FALSE(stalled->error) << stalled->error.message();
  read_text(*stalled);  // running
  auto say = [&](const std::string& message) {
    stalled->ws.text(true);
    stalled->ws.write(asio::buffer(message));
  };
  for (int i = 0; i < NOTICES; ++i) say("x");
  say("end");
  ASSERT_TRUE(viewer_.wait_for_output("The server has ended", ANSWER_LIMIT))
      << viewer_.output() << "\nserver: " << server_.process.output().substr(0, 1000);
  for (int i = 0; i < 40; ++i) say("last " + std::to_string(i));

  std::string last_state;
  for (;;) {
    beast::flat_buffer buffer;
    read_message(*stalled, buffer);
    const std::string text = beast::buffers_to_string(buffer.data());
    if (text.starts_with("state ")) last_state = text;
    if (text.find("\"last 39\"") != std::string::npos) break;
  }
  EXPECT_TRUE(last_state.starts_with("state ended ")) << last_state;
}

}  // namespace

namespace {

// A tab's words to the viewer, and the number of the next frame it is sent (the texts
// before it passed over).
void say(PageSocket& tab, const std::string& words) {
  tab.ws.text(true);
  tab.ws.write(asio::buffer(words));
}

double next_frame_number(PageSocket& tab) {
  beast::flat_buffer buffer;
  do {
    buffer.clear();
    read_message(tab, buffer);
  } while (!tab.ws.got_binary());
  double number = 0;
  std::memcpy(&number, buffer.data().data(), sizeof number);
  return number;
}

// The next text the tab is sent that starts with `start` (frames and other texts passed over).
std::string next_text_starting(PageSocket& tab, std::string_view start) {
  for (;;) {
    beast::flat_buffer buffer;
    read_message(tab, buffer);
    if (!tab.ws.got_text()) continue;
    std::string text = beast::buffers_to_string(buffer.data());
    if (text.starts_with(start)) return text;
  }
}

// A tab that caps its frames is sent no more than it asked for, however fast it asks: a frame
// at most every 1/N s, so that K frames take at least (K - 1)/N s from the first asked for (a
// slower machine only takes longer). A bad cap is refused, and after "cap off" a frame goes
// the moment the tab asks, ahead of the answer to anything it says after asking (held for a
// cap, the frame would wait for its time and the answer go first).
TEST_F(PageEndpoint, ACappedTabIsSentNoMoreFramesThanItsCap) {
  auto tab = open_socket(own_host_, "http://" + own_host_);
  auto other = open_socket(own_host_, "http://" + own_host_);
  ASSERT_FALSE(tab->error) << tab->error.message();
  ASSERT_FALSE(other->error) << other->error.message();
  read_text(*tab);  // the state
  for (const char* bad : {"cap 0", "cap -3", "cap 1001", "cap 2.5", "cap ", "cap 5 6", "cap many"}) {
    say(*tab, bad);
    EXPECT_EQ(read_text(*tab).rfind("notice error A frame cap is a whole number", 0), 0u) << bad;
  }

  constexpr int CAP = 5;
  constexpr int FRAMES = 6;
  say(*tab, "cap " + std::to_string(CAP));
  const auto first_asked = std::chrono::steady_clock::now();
  double last = 0;
  for (int k = 0; k < FRAMES; ++k) {
    say(*tab, "ready");
    const double number = next_frame_number(*tab);
    EXPECT_GT(number, last) << "a capped tab is given the newest frame, never an older one";
    last = number;
  }
  const auto took = std::chrono::steady_clock::now() - first_asked;
  EXPECT_GE(took, std::chrono::seconds(1) * (FRAMES - 1) / CAP)
      << FRAMES << " frames at " << CAP << " a second in "
      << std::chrono::duration_cast<std::chrono::milliseconds>(took).count() << " ms";

  // A cap held over the lift would make the next frame wait up to a second.
  say(*tab, "cap 1");
  say(*tab, "cap off");
  for (int k = 0; k < 3; ++k) {
    // A frame newer than the tab's last is there: another tab has been sent one.
    double newest = 0;
    while (newest <= last) {
      say(*other, "ready");
      newest = next_frame_number(*other);
    }
    say(*tab, "ready");
    say(*tab, "cap 0");  // refused, and so answered at once: the cap stays off
    beast::flat_buffer buffer;
    read_message(*tab, buffer);
    ASSERT_TRUE(tab->ws.got_binary()) << "after \"cap off\" the tab was answered before it was sent its frame: "
                                      << beast::buffers_to_string(buffer.data());
    std::memcpy(&last, buffer.data().data(), sizeof last);
    EXPECT_EQ(read_text(*tab).rfind("notice error A frame cap is a whole number", 0), 0u);
  }
}

// How far behind the newest frame read the next frame the tab is sent is: the frames the viewer
// had read from the server when it sent it (its header says) less the frame's own iteration.
double next_frame_behind(PageSocket& tab) {
  beast::flat_buffer buffer;
  do {
    buffer.clear();
    read_message(tab, buffer);
  } while (!tab.ws.got_binary());
  double header[std::size(viewer::FRAME_HEADER_FIELDS)] = {};
  std::memcpy(header, buffer.data().data(), sizeof header);
  static_assert(viewer::FRAME_HEADER_FIELDS[0].value == &viewer::FrameHeader::frame_number);
  static_assert(viewer::FRAME_HEADER_FIELDS[2].value == &viewer::FrameHeader::frames_read);
  return header[2] - header[0];
}

// At a set pace a capped tab is given the newest frame when its time comes, as at full speed:
// given the one after the frame it had instead, capped at 5 at a pace of 30, it would fall six
// frames further behind with each, to the oldest of those kept (a second behind). Counted, not
// timed: at a set pace every frame read is shown at once, so the newest is never more than the
// frame or two the viewer may read between choosing it and sending it behind.
TEST_F(PageEndpoint, AtASetPaceACappedTabIsGivenTheNewestFrame) {
  constexpr int FRAMES = 8;
  constexpr double BEHIND_LIMIT = 15;  // half a second at the pace: far more than it takes to send it
  auto tab = open_socket(own_host_, "http://" + own_host_);
  ASSERT_FALSE(tab->error) << tab->error.message();
  say(*tab, "pace speed 30");
  next_text_starting(*tab, "pace 30 running ");
  say(*tab, "cap 5");
  double furthest = 0;
  for (int k = 0; k < FRAMES; ++k) {
    say(*tab, "ready");
    furthest = std::max(furthest, next_frame_behind(*tab));
  }
  EXPECT_LE(furthest, BEHIND_LIMIT) << "a tab capped at 5 at a pace of 30 was sent a frame that far behind the newest";
  say(*tab, "pace speed full");
}

// At a set pace (1 to 60 iterations a second) and step by step, every frame read is shown, in
// order: a tab that falls behind for a moment is given the frame after the one it has, not the
// newest, so that its probes and its video miss no iteration. Another tab, reading on, shows
// when the frames the first has missed are there.
TEST_F(PageEndpoint, ATabThatFallsBehindAtASetPaceIsStillGivenEveryFrameInOrder) {
  auto behind = open_socket(own_host_, "http://" + own_host_);
  auto ahead = open_socket(own_host_, "http://" + own_host_);
  ASSERT_FALSE(behind->error) << behind->error.message();
  ASSERT_FALSE(ahead->error) << ahead->error.message();
  const auto read_on_until = [&](double number) {
    for (double seen = 0; seen < number;) {
      say(*ahead, "ready");
      seen = next_frame_number(*ahead);
    }
  };
  const auto each_after = [&](double from, int count) -> testing::AssertionResult {
    for (int k = 1; k <= count; ++k) {
      say(*behind, "ready");
      const double number = next_frame_number(*behind);
      if (number != from + k)
        return testing::AssertionFailure() << "after frame " << from + k - 1 << " the tab was given " << number;
    }
    return testing::AssertionSuccess();
  };

  say(*ahead, "pace pause");
  next_text_starting(*ahead, "pace full paused ");
  say(*behind, "ready");
  const double held = next_frame_number(*behind);
  // Each step shows the next frame read: frames come here at no speed of the machine's.
  for (int k = 0; k < 3; ++k) say(*ahead, "pace step");
  read_on_until(held + 3);
  ASSERT_TRUE(each_after(held, 3));

  say(*ahead, "pace speed 2");
  say(*ahead, "pace run");
  next_text_starting(*ahead, "pace 2 running ");
  say(*behind, "ready");
  const double running = next_frame_number(*behind);
  read_on_until(running + 2);
  ASSERT_TRUE(each_after(running, 2));
  say(*ahead, "pace speed full");
}

}  // namespace

namespace {

// Compression offered, as a browser offers it: the viewer agrees none (a frame is deflated
// once for all tabs, not once a tab), and the frames a tab is sent are the server's, byte for byte.
TEST(PageCompression, FramesArriveByteForByteWhenCompressionIsOffered) {
  StandInServer server;
  ViewerProcess viewer({"--port", std::to_string(server.port()), "--http", "127.0.0.1:0"});
  ASSERT_TRUE(server.accept_viewer(STARTUP_LIMIT)) << viewer.output();
  const std::string frames[] = {half_noise_frame(1), half_noise_frame(2), std::string(FRAME_BYTES, '\x4a'),
                                half_noise_frame(3)};
  ASSERT_TRUE(server.send_bytes(frames[0]));
  ASSERT_TRUE(viewer.wait_for_output("Connected to the server", STARTUP_LIMIT)) << viewer.output();
  const unsigned short port = page_port(viewer);
  ASSERT_NE(port, 0) << viewer.output();

  asio::io_context io;
  websocket::stream<tcp::socket> ws(io);
  ws.next_layer().connect(tcp::endpoint(asio::ip::address_v4::loopback(), port));
  websocket::permessage_deflate deflate;
  deflate.client_enable = true;
  ws.set_option(deflate);
  const std::string host = "127.0.0.1:" + std::to_string(port);
  ws.set_option(websocket::stream_base::decorator(
      [&](websocket::request_type& request) { request.set(http::field::origin, "http://" + host); }));
  websocket::response_type answer;
  ws.handshake(answer, host, "/ws");
  EXPECT_EQ(answer[http::field::sec_websocket_extensions].find("permessage-deflate"), beast::string_view::npos)
      << answer;

  for (std::size_t i = 0; i < std::size(frames); ++i) {
    if (i > 0) {
      ASSERT_TRUE(server.send_bytes(frames[i]));
    }
    ws.text(true);
    ws.write(asio::buffer(std::string("ready")));
    beast::flat_buffer buffer;
    do {
      buffer.clear();
      ws.read(buffer);
    } while (!ws.got_binary());
    const std::string message = beast::buffers_to_string(buffer.data());
    ASSERT_EQ(message.size(), FRAME_MESSAGE_BYTES);
    double number = 0;
    std::memcpy(&number, message.data(), sizeof number);
    EXPECT_EQ(number, static_cast<double>(i + 1));
    EXPECT_TRUE(message.compare(viewer::FRAME_HEADER_BYTES, FRAME_BYTES, frames[i]) == 0) << "frame " << i + 1;
  }
  ws.close(websocket::close_code::normal);

  viewer.send_signal(SIGINT);
  const std::optional<std::string> asked = server.receive(EXIT_LIMIT);
  EXPECT_TRUE(asked && asked->find("end") != std::string::npos);
  server.close_viewer();
  EXPECT_EQ(viewer.wait_exit(), 0) << viewer.output();
}

}  // namespace
