/*
 * Blocking calls built from asynchronous Beast operations: each function starts a chain of
 * callbacks that record the outcome and set a local flag, then hands that flag to run_until_done,
 * which runs the handlers on the calling thread. The callbacks hold references to the caller's
 * locals, so none may still be pending when the function returns or throws. Connection and read
 * errors surface as exceptions, while an HTTP refusal is an ordinary result.
 */
#include "page_client.h"

#include <gtest/gtest.h>

#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <charconv>
#include <stdexcept>
#include <string_view>

namespace viewer_test {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;

unsigned short page_port(const harness::ChildProcess& viewer) {
  const std::string output = viewer.output();
  // Plain HTTP or over TLS.
  std::string_view says = "Open http://127.0.0.1:";
  std::size_t at = output.find(says);
  if (at == std::string::npos) {
    says = "Open https://127.0.0.1:";
    at = output.find(says);
  }
  if (at == std::string::npos) return 0;
  const char* digits = output.data() + at + says.size();
  const char* end = output.data() + output.size();
  unsigned short port = 0;
  const auto [after, error] = std::from_chars(digits, end, port);
  // The slash proves the number is complete: output caught at "...:80" of "...:8080/" gives 0, not
  // port 80. A number above 65535 fails in from_chars and gives 0 too.
  return error == std::errc{} && after != end && *after == '/' ? port : 0;
}

namespace {

// Runs `io` until `done` or until `limit` has passed; then closes `socket`, so that what waits
// on it ends, and throws, failing the test: a page that never answers ends its test at
// the deadline, not the whole run at ctest's timeout.
void run_until_done(asio::io_context& io, const bool& done, tcp::socket& socket, std::chrono::milliseconds limit,
                    const std::string& waiting_for) {
  // A context that ran out of work in an earlier call stays stopped, and run_one_until would
  // return 0 at once.
  io.restart();
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!done && io.run_one_until(deadline) > 0) {
  }
  if (done) return;
  beast::error_code ignored;
  // Closing makes the pending operation complete with an error, so its handler can run below.
  socket.close(ignored);
  io.restart();
  // The handlers must run before the throw unwinds the caller's locals they refer to.
  io.run();
  // The cast drops fractions: a limit of 1500 ms is reported as 1 s.
  throw std::runtime_error("no " + waiting_for + " within " +
                           std::to_string(std::chrono::duration_cast<std::chrono::seconds>(limit).count()) + " s");
}

tcp::endpoint loopback(unsigned short port) { return {asio::ip::address_v4::loopback(), port}; }

}  // namespace

PageResponse page_request(asio::io_context& io, unsigned short port, const std::string& target, const std::string& host,
                          const BrowserHeaders& headers, bool upgrade) {
  http::request<http::empty_body> request{http::verb::get, target, 11};
  // Only the header takes this name; the connection itself goes to loopback, so a test can claim a
  // foreign host.
  request.set(http::field::host, host);
  if (!headers.cookie.empty()) request.set(http::field::cookie, headers.cookie);
  if (!headers.fetch_site.empty()) request.set("Sec-Fetch-Site", headers.fetch_site);
  if (upgrade) {
    request.set(http::field::connection, "Upgrade");
    request.set(http::field::upgrade, "websocket");
    request.set(http::field::sec_websocket_version, "13");
    request.set(http::field::sec_websocket_key, "dGhlIHNhbXBsZSBub25jZQ==");
    // Origin goes out with an upgrade only; a plain request ignores the one it is given.
    if (!headers.origin.empty()) request.set(http::field::origin, headers.origin);
  }
  tcp::socket socket(io);
  beast::flat_buffer buffer;
  http::response_parser<http::string_body> parser;
  parser.skip(upgrade);  // a 101 has no body to wait for
  bool done = false;
  beast::error_code error;
  const auto finish = [&](const beast::error_code& failure) {
    error = failure;
    done = true;
  };
  socket.async_connect(loopback(port), [&](const beast::error_code& connect_error) {
    if (connect_error) return finish(connect_error);
    http::async_write(socket, request, [&](const beast::error_code& write_error, std::size_t) {
      if (write_error) return finish(write_error);
      const auto read = [&](const beast::error_code& read_error, std::size_t) { finish(read_error); };
      if (upgrade) return http::async_read_header(socket, buffer, parser, read);
      http::async_read(socket, buffer, parser, read);
    });
  });
  run_until_done(io, done, socket, harness::STARTUP_LIMIT, "answer to GET " + target);
  // Only a failed connect, write or read throws. A status such as 403 is returned for the caller
  // to check.
  if (error) throw beast::system_error(error);
  return parser.release();
}

std::unique_ptr<PageSocket> open_page_socket(asio::io_context& io, unsigned short port, const std::string& host,
                                             const BrowserHeaders& headers, const std::string& target) {
  auto socket = std::make_unique<PageSocket>(PageSocket{websocket::stream<tcp::socket>(io), {}, {}});
  // The stream keeps this decorator beyond the call, hence the copy of the headers. It has to be
  // set before the handshake, which applies it to the request.
  socket->ws.set_option(websocket::stream_base::decorator([headers](websocket::request_type& request) {
    if (!headers.origin.empty()) request.set(http::field::origin, headers.origin);
    if (!headers.cookie.empty()) request.set(http::field::cookie, headers.cookie);
  }));
  bool done = false;
  // Kept apart from the page's own error: a failed connect throws, a refused handshake is left for
  // the caller to inspect.
  beast::error_code connect_failure;
  PageSocket& page = *socket;
  page.ws.next_layer().async_connect(loopback(port), [&](const beast::error_code& connect_error) {
    if (connect_error) {
      connect_failure = connect_error;
      done = true;
      return;
    }
    page.ws.async_handshake(page.answer, host, target, [&](const beast::error_code& handshake_error) {
      page.error = handshake_error;
      done = true;
    });
  });
  run_until_done(io, done, page.ws.next_layer(), harness::STARTUP_LIMIT, "answer to the WebSocket's handshake");
  if (connect_failure) throw beast::system_error(connect_failure);
  return socket;
}

void read_message(PageSocket& socket, beast::flat_buffer& buffer, std::chrono::milliseconds limit) {
  bool done = false;
  beast::error_code error;
  // The message is appended to what the buffer holds, so a caller that reuses one clears it first.
  socket.ws.async_read(buffer, [&](const beast::error_code& read_error, std::size_t) {
    error = read_error;
    done = true;
  });
  // The downcast holds because open_page_socket builds the stream on an io_context.
  auto& io = static_cast<asio::io_context&>(socket.ws.get_executor().context());
  run_until_done(io, done, socket.ws.next_layer(), limit, "message from the page's WebSocket");
  if (error) throw beast::system_error(error);
}

std::string read_text(PageSocket& socket) {
  for (;;) {
    beast::flat_buffer buffer;
    read_message(socket, buffer);
    // This does not stop the test: a binary message is recorded as a failure, and its bytes are
    // still handled as text.
    EXPECT_TRUE(socket.ws.got_text());
    std::string text = beast::buffers_to_string(buffer.data());
    if (!text.starts_with("pace ") && !text.starts_with("role ")) return text;
  }
}

}  // namespace viewer_test
