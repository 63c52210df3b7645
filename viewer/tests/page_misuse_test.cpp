// The page's port of a running heatplate-view misused from outside: more connections than
// the viewer has descriptors for, connections that never send a request, requests too big
// to read, a flood of garbage. The viewer answers what it can, keeps its standard error short
// and serves the page again after.

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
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
#include <thread>

#include "page_client.h"
#include "reported_lines.h"
#include "served_page.h"

namespace {

using namespace viewer_test;
namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;

// Connections that each ask for the page's WebSocket on 127.0.0.1:port and then say nothing:
// upgraded, they are pages let in, and hold their descriptors for as long as they are open.
std::vector<tcp::socket> open_idle_page_sockets(asio::io_context& io, unsigned short port, int count) {
  const std::string host = "127.0.0.1:" + std::to_string(port);
  const std::string upgrade = "GET /ws HTTP/1.1\r\nHost: " + host + "\r\nOrigin: http://" + host +
                              "\r\nConnection: Upgrade\r\nUpgrade: websocket\r\nSec-WebSocket-Version: 13\r\n"
                              "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n\r\n";
  std::vector<tcp::socket> sockets;
  for (int i = 0; i < count; ++i) {
    tcp::socket& socket = sockets.emplace_back(io);
    socket.connect(tcp::endpoint(asio::ip::address_v4::loopback(), port));
    asio::write(socket, asio::buffer(upgrade));
  }
  return sockets;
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

  // A page's WebSocket, answered: the viewer tells it what it does not know.
  static bool answers(PageSocket& page) {
    beast::error_code error;
    page.ws.write(asio::buffer(std::string("hello")), error);
    if (error) return false;
    std::string text;
    do text = read_text(page);
    while (text.starts_with("state "));
    return text.starts_with("notice error The viewer does not know");
  }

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

  const auto regular = open_page_socket(io_, port_, host_, {"http://" + host_, ""});  // a page from before
  ASSERT_FALSE(regular->error) << regular->error.message();
  ASSERT_TRUE(answers(*regular));

  rlimit limit{};
  ASSERT_EQ(prlimit(viewer_.pid(), RLIMIT_NOFILE, nullptr, &limit), 0);
  limit.rlim_cur = DESCRIPTORS;
  const auto limited = std::chrono::steady_clock::now();
  ASSERT_EQ(prlimit(viewer_.pid(), RLIMIT_NOFILE, &limit, nullptr), 0);
  // Pages' WebSockets, let in: they hold their descriptors for as long as they are open.
  std::vector<tcp::socket> idle = open_idle_page_sockets(io_, port_, IDLE_CONNECTIONS);
  ASSERT_TRUE(viewer_.wait_for_output("Too many open files", STARTUP_LIMIT)) << viewer_.output().substr(0, 2000);

  // A line now and then while it lasts: each kind at most once every few seconds.
  const std::size_t lines_before = output_lines();
  std::this_thread::sleep_for(WINDOW);
  EXPECT_LT(output_lines() - lines_before, 20u) << viewer_.output().substr(0, 2000);
  // The connections it has are served all the while.
  EXPECT_TRUE(answers(*regular));

  idle.clear();
  tcp::socket later = connect();
  beast::error_code error;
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

// The longest message a page sends is a few short words: 256 bytes is read (and answered, as
// a message the viewer does not know), and one byte more ends that page's session, closed as
// too big, long before the most a message may take on the wire (its frames' headers and any
// pings between them).
TEST_F(PageMisuse, AMessageOfMoreThan256BytesEndsItsSession) {
  const struct {
    std::size_t bytes;
    bool taken;
  } cases[] = {{256, true}, {257, false}};
  for (const auto& test : cases) {
    SCOPED_TRACE(std::to_string(test.bytes) + " bytes");
    const auto page = open_page_socket(io_, port_, host_, {"http://" + host_, ""});
    ASSERT_FALSE(page->error) << page->error.message();
    page->ws.text(true);
    page->ws.write(asio::buffer(std::string(test.bytes, 'x')));
    std::string answer;
    beast::error_code ended;
    try {
      do answer = read_text(*page);
      while (answer.starts_with("state "));
    } catch (const beast::system_error& failure) {
      ended = failure.code();
    }
    if (test.taken) {
      EXPECT_FALSE(ended) << ended.message();
      EXPECT_TRUE(answer.starts_with("notice error The viewer does not know the message \"xxx")) << answer;
    } else {
      ASSERT_TRUE(ended) << "answered: " << answer;
      // Closed as too big, unless the close came too fast to be read.
      if (ended == websocket::error::closed) {
        EXPECT_EQ(page->ws.reason().code, websocket::close_code::too_big);
      }
    }
  }
  EXPECT_TRUE(viewer_.running()) << viewer_.output().substr(0, 2000);
}

// Past the newcomers' cap (half the descriptors the viewer may open) the connection that has
// waited longest is closed there and then, not left open until its request's deadline: silent
// connections opened faster than that deadline never take the viewer's last descriptors, which
// it would say (and the page request after them would wait for the deadline to be answered).
TEST_F(PageMisuse, PastTheNewcomersCapTheOneWaitingLongestIsClosed) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the sanitizers' runtime cannot run out of descriptors";
#endif
  if (harness::is_windows(harness::VIEWER)) {
    GTEST_SKIP() << "Windows has no descriptor limit a test can set on the viewer";
  }
  constexpr rlim_t DESCRIPTORS = 256;  // 128 newcomers at most
  constexpr int SILENT = 600;
  rlimit limit{};
  ASSERT_EQ(prlimit(viewer_.pid(), RLIMIT_NOFILE, nullptr, &limit), 0);
  limit.rlim_cur = DESCRIPTORS;
  ASSERT_EQ(prlimit(viewer_.pid(), RLIMIT_NOFILE, &limit, nullptr), 0);

  std::vector<tcp::socket> silent;
  for (int i = 0; i < SILENT; ++i) silent.push_back(connect());
  // Accepted in the order they came: once this is answered, every one before it has been.
  tcp::socket later = connect();
  beast::error_code error;
  EXPECT_EQ(exchange(later, get_page(), error).result(), http::status::ok) << error.message();
  EXPECT_EQ(viewer_.output().find("Too many open files"), std::string::npos) << viewer_.output().substr(0, 2000);
  // And the first of them has been closed.
  pollfd readable{silent.front().native_handle(), POLLIN, 0};
  ASSERT_EQ(poll(&readable, 1, 20'000), 1);
  std::array<char, 16> ignored{};
  EXPECT_LE(recv(silent.front().native_handle(), ignored.data(), ignored.size(), 0), 0);
}

// A connection on which no whole request comes is closed by the viewer before long, however
// it keeps quiet: silent from the start, trickling a request a byte a second, or silent after
// an answer.
TEST_F(PageMisuse, AConnectionWithoutARequestIsClosed) {
  // The viewer promises a few seconds; this is many times that.
  constexpr std::chrono::seconds CLOSE_LIMIT{20};
  tcp::socket silent = connect();
  tcp::socket trickling = connect();
  tcp::socket answered = connect();
  beast::error_code error;
  ASSERT_EQ(exchange(answered, get_page(), error).result(), http::status::ok) << error.message();
  const std::string request = get_page();

  struct Watched {
    const char* name;
    tcp::socket& socket;
    bool closed = false;
  } watched[] = {{"silent", silent}, {"trickling", trickling}, {"silent after an answer", answered}};
  std::size_t trickled = 0;
  const auto deadline = std::chrono::steady_clock::now() + CLOSE_LIMIT;
  auto next_byte_at = std::chrono::steady_clock::now();
  while (std::chrono::steady_clock::now() < deadline &&
         !std::all_of(std::begin(watched), std::end(watched), [](const Watched& one) { return one.closed; })) {
    if (std::chrono::steady_clock::now() >= next_byte_at && trickled < request.size() && !watched[1].closed) {
      asio::write(trickling, asio::buffer(request.data() + trickled++, 1), error);
      next_byte_at += std::chrono::seconds(1);
    }
    for (Watched& one : watched) {
      if (one.closed) continue;
      pollfd readable{one.socket.native_handle(), POLLIN, 0};
      if (poll(&readable, 1, 20) <= 0) continue;
      std::array<char, 4096> ignored{};
      const ssize_t got = recv(one.socket.native_handle(), ignored.data(), ignored.size(), 0);
      one.closed = got == 0 || (got < 0 && errno == ECONNRESET);
    }
  }
  for (const Watched& one : watched)
    EXPECT_TRUE(one.closed) << one.name << " was still open after " << CLOSE_LIMIT.count() << " s";
  EXPECT_LT(trickled, request.size()) << "the trickled request came whole";
}

// Connections that are never let in, as many as the viewer could hold and more, each opened
// again as soon as it is closed, some silent and some trickling a byte a second: with as few
// descriptors as `ulimit -n 256` gives, the page is still there for everyone who asks for it.
TEST_F(PageMisuse, IdleConnectionsCannotKeepThePageFromOthers) {
  constexpr rlim_t DESCRIPTORS = 256;
  constexpr int IDLE_CONNECTIONS = 300;
  constexpr int PAGE_REQUESTS = 10;
  // Each answer comes at once; this is only a bound that no loaded machine comes near.
  constexpr std::chrono::seconds ANSWER_LIMIT{20};
  rlimit limit{DESCRIPTORS, DESCRIPTORS};
  ASSERT_EQ(prlimit(viewer_.pid(), RLIMIT_NOFILE, &limit, nullptr), 0);

  std::atomic<bool> done{false};
  std::atomic<int> reopened{0};
  std::thread attacker([&] {
    sockaddr_in page{};
    page.sin_family = AF_INET;
    page.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    page.sin_port = htons(port_);
    auto open_one = [&] {
      const int descriptor = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
      ::connect(descriptor, reinterpret_cast<const sockaddr*>(&page), sizeof page);  // completes in the background
      return descriptor;
    };
    std::vector<pollfd> idle(IDLE_CONNECTIONS);
    for (pollfd& one : idle) one = {open_one(), POLLIN, 0};
    auto next_byte_at = std::chrono::steady_clock::now();
    while (!done) {
      if (std::chrono::steady_clock::now() >= next_byte_at) {
        for (std::size_t i = 1; i < idle.size(); i += 2) send(idle[i].fd, "G", 1, MSG_NOSIGNAL);
        next_byte_at += std::chrono::seconds(1);
      }
      if (poll(idle.data(), idle.size(), 10) <= 0) continue;
      for (pollfd& one : idle) {
        if (one.revents == 0) continue;
        std::array<char, 4096> ignored{};
        if (recv(one.fd, ignored.data(), ignored.size(), 0) > 0)
          continue;  // an answer to a trickle: wait for the close
        close(one.fd);
        one = {open_one(), POLLIN, 0};
        ++reopened;
      }
    }
    for (const pollfd& one : idle) close(one.fd);
  });

  // The attack under way: the viewer has closed as many idle connections as there are.
  const auto attack_deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (reopened < IDLE_CONNECTIONS && std::chrono::steady_clock::now() < attack_deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  int answered = 0;
  for (int i = 0; i < PAGE_REQUESTS && answered == i; ++i) {
    tcp::socket socket(io_);
    http::request<http::empty_body> request{http::verb::get, "/", 11};
    request.set(http::field::host, host_);
    beast::flat_buffer buffer;
    http::response<http::string_body> answer;
    socket.async_connect(tcp::endpoint(asio::ip::address_v4::loopback(), port_), [&](const beast::error_code& error) {
      if (error) return;
      http::async_write(socket, request, [](const beast::error_code&, std::size_t) {});
      http::async_read(socket, buffer, answer, [&](const beast::error_code& error, std::size_t) {
        if (!error && answer.result() == http::status::ok) ++answered;
      });
    });
    io_.restart();
    io_.run_for(ANSWER_LIMIT);
  }
  done = true;
  attacker.join();
  EXPECT_EQ(answered, PAGE_REQUESTS) << viewer_.output().substr(0, 2000);
  EXPECT_GE(reopened, IDLE_CONNECTIONS) << "the viewer closed few of the idle connections";
  ASSERT_FALSE(viewer_.wait_exit(std::chrono::milliseconds(0)).has_value()) << viewer_.output().substr(0, 2000);
}

// A viewer started under a soft limit on open files below the hard one raises it to the hard
// one: a page served to many takes a descriptor for every connection.
TEST(ViewerDescriptors, TheSoftLimitIsRaisedToTheHardOneAtStart) {
  rlimit own{};
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &own), 0);
  ASSERT_GE(own.rlim_max, 128u);
  rlimit lowered = own;
  lowered.rlim_cur = own.rlim_max / 2;
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &lowered), 0);
  ViewerProcess viewer(
      {"--port", std::to_string(harness::free_port()), "--http", "127.0.0.1:0", "--connect-wait", "30"});
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &own), 0);  // the child has the lowered one
  ASSERT_TRUE(viewer.wait_for_output("in a browser", STARTUP_LIMIT)) << viewer.output();

  rlimit raised{};
  ASSERT_EQ(prlimit(viewer.pid(), RLIMIT_NOFILE, nullptr, &raised), 0);
  EXPECT_EQ(raised.rlim_cur, own.rlim_max);
  EXPECT_EQ(raised.rlim_max, own.rlim_max);
  viewer.send_signal(SIGINT);
  EXPECT_EQ(viewer.wait_exit(), 0) << viewer.output();
}

// A page's first message sent in the same packet as its upgrade request (no browser does
// this; a script may) is taken as if it came after.
TEST_F(PageMisuse, AMessageInTheUpgradesPacketIsTaken) {
  tcp::socket socket = connect();
  const std::string ready = "ready";
  const std::string upgrade = "GET /ws HTTP/1.1\r\nHost: " + host_ + "\r\nOrigin: http://" + host_ +
                              "\r\nConnection: Upgrade\r\nUpgrade: websocket\r\nSec-WebSocket-Version: 13\r\n"
                              "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n\r\n";
  asio::write(socket, asio::buffer(upgrade + client_frame_header(0x81, ready.size()) + ready));

  // The viewer's answer: the 101, then messages (server frames are not masked), until a
  // binary one (the frame asked for) or the deadline.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  std::string bytes;
  std::size_t at = std::string::npos;  // where the messages start, once the 101 has come whole
  bool frame_came = false;
  while (!frame_came && std::chrono::steady_clock::now() < deadline) {
    pollfd readable{socket.native_handle(), POLLIN, 0};
    if (poll(&readable, 1, 100) <= 0) continue;
    std::array<char, 65536> chunk{};
    const ssize_t got = recv(socket.native_handle(), chunk.data(), chunk.size(), 0);
    if (got <= 0) break;
    bytes.append(chunk.data(), static_cast<std::size_t>(got));
    if (at == std::string::npos) {
      const auto end = bytes.find("\r\n\r\n");
      if (end == std::string::npos) continue;
      ASSERT_TRUE(bytes.starts_with("HTTP/1.1 101")) << bytes.substr(0, 200);
      at = end + 4;
    }
    // Whole messages, one frame each: the opcode, and the length in its shortest form.
    while (bytes.size() >= at + 2) {
      const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(bytes[at + i]); };
      std::uint64_t length = byte(1) & 0x7f;
      std::size_t header = 2;
      if (length >= 126) {
        const std::size_t extra = length == 126 ? 2 : 8;
        if (bytes.size() < at + 2 + extra) break;
        length = 0;
        for (std::size_t i = 0; i < extra; ++i) length = length << 8 | byte(2 + i);
        header += extra;
      }
      if (bytes.size() < at + header + length) break;
      frame_came = frame_came || (byte(0) & 0x0f) == 0x2;
      at += header + length;
    }
  }
  EXPECT_TRUE(frame_came) << "no frame came for the \"ready\" sent with the upgrade";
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
  std::vector<tcp::socket> idle = open_idle_page_sockets(io, page.port(), 200);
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
