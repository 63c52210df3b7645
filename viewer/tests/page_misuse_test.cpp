// The page's port of a running heatplate-view misused from outside: more connections than
// the viewer has descriptors for, requests too big to read, a flood of garbage. The viewer
// answers what it can, keeps its standard error short and serves the page again after.

#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>
#include <regex>
#include <thread>

#include "page_client.h"
#include "served_page.h"

namespace {

using namespace viewer_test;
namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

// The lines of the viewer's rate-limited log that start with `start`, and the events they
// stand for together: each line one, and "(and N more like it ...)" N more.
struct Reported {
  int lines = 0;
  long events = 0;
};

Reported reported(const std::string& output, const std::string& start) {
  const std::regex line(start + R"([^\n(]*?( \(and ([\d,]+) more like it in the last \d+ s\))?\n)");
  Reported found;
  for (auto it = std::sregex_iterator(output.begin(), output.end(), line); it != std::sregex_iterator(); ++it) {
    ++found.lines;
    std::string more = (*it)[2];
    std::erase(more, ',');
    found.events += 1 + (more.empty() ? 0 : std::stol(more));
  }
  return found;
}

// The server and a viewer serving the page on a free loopback port, reading slowly so that
// it is all but idle unless something spins.
class PageMisuse : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(page_.wait_until_served());
    port_ = page_.port;
    host_ = page_.host;
  }

  void TearDown() override {
    if (!stopped_) stop_viewer();
  }

  void stop_viewer() {
    stopped_ = true;
    page_.stop();
  }

  tcp::socket connect() {
    tcp::socket socket(io_);
    socket.connect(tcp::endpoint(asio::ip::address_v4::loopback(), port_));
    return socket;
  }

  // Sends `bytes` as they are and reads the answer to its end.
  static http::response<http::string_body> exchange(tcp::socket& socket, const std::string& bytes,
                                                    beast::error_code& error) {
    asio::write(socket, asio::buffer(bytes), error);
    beast::flat_buffer buffer;
    http::response<http::string_body> answer;
    if (!error) http::read(socket, buffer, answer, error);
    return answer;
  }

  std::string get_page() const { return "GET / HTTP/1.1\r\nHost: " + host_ + "\r\n\r\n"; }

  std::size_t output_lines() const {
    const std::string output = viewer_.output();
    return static_cast<std::size_t>(std::count(output.begin(), output.end(), '\n'));
  }

  ListeningServer server_;
  ServedPage page_{{"--port", std::to_string(server_.port), "--pace", "2"}};
  ViewerProcess& viewer_ = page_.viewer;
  asio::io_context io_;
  unsigned short port_ = 0;
  std::string host_;
  bool stopped_ = false;
};

TEST_F(PageMisuse, OutOfDescriptorsItWaitsQuietlyAndRecovers) {
#if defined(__SANITIZE_ADDRESS__)
  // The sanitizers' runtime needs descriptors of its own (UndefinedBehaviorSanitizer's type
  // check opens a pipe), so out of them it reports faults that are not there: the native and
  // ThreadSanitizer runs take this one.
  GTEST_SKIP() << "the sanitizers' runtime cannot run out of descriptors";
#endif
  if (harness::is_windows(harness::VIEWER)) {
    // A limit set on the process under wine reaches wine's own descriptors, not the
    // program's handles, which Windows does not count against any such limit.
    GTEST_SKIP() << "Windows has no descriptor limit a test can set on the viewer";
  }
  constexpr rlim_t DESCRIPTORS = 64;
  constexpr int IDLE_CONNECTIONS = 200;
  constexpr std::chrono::seconds WINDOW{3};

  tcp::socket regular = connect();  // a page's connection from before
  beast::error_code error;
  ASSERT_EQ(exchange(regular, get_page(), error).result(), http::status::ok) << error.message();

  rlimit limit{};
  ASSERT_EQ(prlimit(viewer_.pid(), RLIMIT_NOFILE, nullptr, &limit), 0);
  limit.rlim_cur = DESCRIPTORS;
  const auto limited = std::chrono::steady_clock::now();
  ASSERT_EQ(prlimit(viewer_.pid(), RLIMIT_NOFILE, &limit, nullptr), 0);
  std::vector<tcp::socket> idle;
  for (int i = 0; i < IDLE_CONNECTIONS; ++i) idle.push_back(connect());
  ASSERT_TRUE(viewer_.wait_for_output("Too many open files", STARTUP_LIMIT)) << viewer_.output().substr(0, 2000);

  // A line now and then while it lasts: each kind at most once every few seconds.
  const std::size_t lines_before = output_lines();
  std::this_thread::sleep_for(WINDOW);
  EXPECT_LT(output_lines() - lines_before, 20u) << viewer_.output().substr(0, 2000);
  // The connections it has are served all the while.
  EXPECT_EQ(exchange(regular, get_page(), error).result(), http::status::ok) << error.message();

  idle.clear();
  tcp::socket later = connect();
  EXPECT_EQ(exchange(later, get_page(), error).result(), http::status::ok) << error.message();

  // Waiting for a descriptor to come free, not trying again and again: after a few quick
  // tries the accepts are a second apart while they fail, however fast the machine (a run
  // of them begins anew each time one succeeds, as the idle connections are taken and go).
  stop_viewer();  // counts still owed are written as it ends
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - limited).count();
  const Reported failed = reported(viewer_.output(), "page connection, accepting a connection: ");
  EXPECT_GE(failed.events, 1);
  EXPECT_LE(failed.events, 100 + 2 * static_cast<long>(seconds)) << "accepts failed in " << seconds << " s:\n"
                                                                 << viewer_.output().substr(0, 2000);
}

// A request too big to read is answered as such, and the answer arrives whole: the rest of the
// request is read and dropped, so closing does not reset the connection under it.
TEST_F(PageMisuse, RequestsTooBigToReadAreAnsweredWithTheirStatus) {
  const struct {
    const char* name;
    std::string request;
    http::status answer;
  } cases[] = {
      {"long address", "GET /" + std::string(100'000, 'a') + " HTTP/1.1\r\nHost: " + host_ + "\r\n\r\n",
       http::status::uri_too_long},
      {"long header", "GET / HTTP/1.1\r\nHost: " + host_ + "\r\nX-Filler: " + std::string(1'000'000, 'a') + "\r\n\r\n",
       http::status::request_header_fields_too_large},
      {"big body",
       "POST / HTTP/1.1\r\nHost: " + host_ + "\r\nContent-Length: 1000000\r\n\r\n" + std::string(1'000'000, 'a'),
       http::status::payload_too_large},
      {"not HTTP", "\x01\x02 hello\r\n\r\n", http::status::bad_request},
  };
  for (const auto& test : cases) {
    tcp::socket socket = connect();
    beast::error_code error;
    const auto answer = exchange(socket, test.request, error);
    EXPECT_FALSE(error) << test.name << ": " << error.message();
    EXPECT_EQ(answer.result(), test.answer) << test.name;
    EXPECT_FALSE(answer.keep_alive()) << test.name;
  }
  // And the page is still there.
  tcp::socket socket = connect();
  beast::error_code error;
  EXPECT_EQ(exchange(socket, get_page(), error).result(), http::status::ok) << error.message();
}

// Thousands of bad requests cost a line now and then, each saying how many it stands for,
// and together they account for every one.
TEST_F(PageMisuse, AFloodOfBadRequestsIsCountedNotPrinted) {
  constexpr int BAD_REQUESTS = 2000;
  for (int i = 0; i < BAD_REQUESTS; ++i) {
    tcp::socket socket = connect();
    beast::error_code error;
    ASSERT_EQ(exchange(socket, "\x01 nonsense\r\n\r\n", error).result(), http::status::bad_request) << error.message();
  }
  stop_viewer();  // counts still owed are written as it ends

  const std::string output = viewer_.output();
  const Reported bad = reported(output, "page connection, reading a request: ");
  EXPECT_LE(bad.lines, 10) << output.substr(0, 2000);
  EXPECT_EQ(bad.events, BAD_REQUESTS) << output.substr(0, 2000);
}

// A WebSocket opened by hand, offering compression as a browser does, so that a test can send
// frames no library would make. The viewer takes none (it deflates its frames itself, once for
// every tab): a compressed frame from the page is refused as such. Returns the socket after
// the viewer's 101.
tcp::socket open_raw_page_socket(asio::io_context& io, unsigned short port) {
  tcp::socket socket(io);
  socket.connect(tcp::endpoint(asio::ip::address_v4::loopback(), port));
  const std::string host = "127.0.0.1:" + std::to_string(port);
  const std::string upgrade = "GET /ws HTTP/1.1\r\nHost: " + host + "\r\nOrigin: http://" + host +
                              "\r\nConnection: Upgrade\r\nUpgrade: websocket\r\nSec-WebSocket-Version: 13\r\n"
                              "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n"
                              "Sec-WebSocket-Extensions: permessage-deflate; client_max_window_bits\r\n\r\n";
  asio::write(socket, asio::buffer(upgrade));
  beast::flat_buffer buffer;
  http::response_parser<http::empty_body> answer;
  answer.skip(true);
  http::read_header(socket, buffer, answer);
  EXPECT_EQ(answer.get().result(), http::status::switching_protocols);
  EXPECT_EQ(answer.get()[http::field::sec_websocket_extensions].find("permessage-deflate"), beast::string_view::npos);
  return socket;
}

// A client's frame header, its length in the shortest form, masked with a zero key (so the
// payload goes as it is).
std::string client_frame_header(unsigned char first_byte, std::uint64_t length) {
  std::string header(1, static_cast<char>(first_byte));
  const int length_bytes = length < 126 ? 0 : length < 65536 ? 2 : 8;
  header += static_cast<char>(0x80 | (length_bytes == 0 ? length : length_bytes == 2 ? 126 : 127));
  for (int shift = 8 * (length_bytes - 1); shift >= 0; shift -= 8) {
    header += static_cast<char>((length >> shift) & 0xff);
  }
  return header + std::string(4, '\0');
}

// Sends `attack` again and again on `socket` until the viewer closes the connection, and says
// whether it did within the deadline.
bool viewer_hangs_up_during(tcp::socket& socket, const std::string& opening, const std::string& attack) {
  std::atomic<bool> closed{false};
  std::thread writer([&] {
    beast::error_code error;
    asio::write(socket, asio::buffer(opening), error);
    while (!error && !closed) asio::write(socket, asio::buffer(attack), error);
  });
  // The viewer's answer, if any (a close frame), then the end of the connection.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  bool hung_up = false;
  std::array<char, 4096> ignored{};
  while (!hung_up && std::chrono::steady_clock::now() < deadline) {
    pollfd readable{socket.native_handle(), POLLIN, 0};
    if (poll(&readable, 1, 100) <= 0) continue;
    const ssize_t got = recv(socket.native_handle(), ignored.data(), ignored.size(), 0);
    hung_up = got == 0 || (got < 0 && errno == ECONNRESET);
  }
  closed = true;
  beast::error_code error;
  socket.shutdown(tcp::socket::shutdown_both, error);
  writer.join();
  return hung_up;
}

// One message's worth of misuse ends that page's session and nothing else: the buffer never
// grows with what a frame declares, and a message that never ends is cut off.
TEST_F(PageMisuse, AMessageTooLongEndsItsOwnSessionAlone) {
  // A stored deflate block that holds nothing, over and over: the message inflates to nothing.
  std::string empty_deflate_blocks;
  for (int i = 0; i < 4096; ++i) empty_deflate_blocks += std::string("\x00\x00\x00\xff\xff", 5);
  std::string empty_continuations;
  for (int i = 0; i < 4096; ++i) empty_continuations += client_frame_header(0x00, 0);
  const std::string filler(64 * 1024, 'a');
  const struct {
    const char* name;
    std::string opening;
    std::string attack;
  } cases[] = {
      // A text frame (FIN) declaring 2^40 bytes, and bytes to fill it.
      {"a frame of 2^40 bytes", client_frame_header(0x81, std::uint64_t{1} << 40), filler},
      // A compressed text frame (FIN, RSV1) declaring 2^40 bytes.
      {"a compressed frame of 2^40 bytes", client_frame_header(0xc1, std::uint64_t{1} << 40), empty_deflate_blocks},
      {"a compressed frame of 2^62 bytes", client_frame_header(0xc1, std::uint64_t{1} << 62), empty_deflate_blocks},
      // A text frame without FIN, then empty continuation frames without end.
      {"endless empty continuation frames", client_frame_header(0x01, 0), empty_continuations},
  };
  for (const auto& test : cases) {
    tcp::socket watcher = connect();
    tcp::socket attacker = open_raw_page_socket(io_, port_);
    EXPECT_TRUE(viewer_hangs_up_during(attacker, test.opening, test.attack)) << test.name;
    ASSERT_TRUE(viewer_.running()) << test.name << ": " << viewer_.output().substr(0, 2000);
    // Other pages go on being served, a new one and one from before.
    beast::error_code error;
    EXPECT_EQ(exchange(watcher, get_page(), error).result(), http::status::ok) << test.name << ": " << error.message();
    auto page = open_page_socket(io_, port_, host_, {"http://" + host_, ""});
    ASSERT_FALSE(page->error) << test.name << ": " << page->error.message();
    page->ws.write(asio::buffer(std::string("ready")));
    beast::flat_buffer frame;
    do {
      frame.clear();
      read_message(*page, frame);
    } while (page->ws.got_text());
    EXPECT_GT(frame.size(), 250'000u) << test.name;
  }
}

// A viewer whose page waits for the server keeps waiting when it has no descriptor to try the
// server with: the page's port takes them all, and then gives them back.
TEST(PageModeOutOfDescriptors, KeepsWaitingForTheServerAndConnectsOnceDescriptorsComeFree) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the sanitizers' runtime cannot run out of descriptors";
#endif
  if (harness::is_windows(harness::VIEWER)) {
    // A limit set on the process under wine reaches wine's own descriptors, not the
    // program's handles, which Windows does not count against any such limit.
    GTEST_SKIP() << "Windows has no descriptor limit a test can set on the viewer";
  }
  const int server_port = harness::free_port();
  ViewerProcess viewer({"--port", std::to_string(server_port), "--http", "127.0.0.1:0", "--connect-wait", "0.3"});
  ASSERT_TRUE(viewer.wait_for_output("is not up yet; the page waits for it", STARTUP_LIMIT)) << viewer.output();
  ASSERT_NE(page_port(viewer), 0) << viewer.output();
  const tcp::endpoint page(asio::ip::address_v4::loopback(), page_port(viewer));

  rlimit limit{};
  ASSERT_EQ(prlimit(viewer.pid(), RLIMIT_NOFILE, nullptr, &limit), 0);
  limit.rlim_cur = 64;
  ASSERT_EQ(prlimit(viewer.pid(), RLIMIT_NOFILE, &limit, nullptr), 0);
  asio::io_context io;
  std::vector<tcp::socket> idle;
  for (int i = 0; i < 200; ++i) idle.emplace_back(io).connect(page);
  ASSERT_TRUE(viewer.wait_for_output("Too many open files", STARTUP_LIMIT)) << viewer.output().substr(0, 2000);
  // Several tries at the server (one every fifth of a second) without a descriptor.
  std::this_thread::sleep_for(std::chrono::seconds(1));
  ASSERT_TRUE(viewer.running()) << viewer.output().substr(0, 2000);

  idle.clear();
  harness::ChildProcess server(harness::command_of(harness::SERVER, {std::to_string(server_port)}));
  ASSERT_TRUE(viewer.wait_for_output("Connected to the server", STARTUP_LIMIT)) << viewer.output().substr(0, 2000);
  viewer.send_signal(SIGINT);
  EXPECT_EQ(viewer.wait_exit(), 0) << viewer.output().substr(0, 2000);
  EXPECT_EQ(server.wait_exit(), 0);
}

}  // namespace
