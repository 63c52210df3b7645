/*
 * Connects to a viewer over loopback and plays the browser's side by hand. A test takes the port
 * from the viewer's console output, then either makes one HTTP exchange on a socket of its own or
 * opens a WebSocket that stays open for reading. Connection failures throw, while a failed
 * WebSocket handshake is left in the returned object for the test to check.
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
  constexpr std::string_view SAYS = "Open http://127.0.0.1:";
  const std::string output = viewer.output();
  const std::size_t at = output.find(SAYS);
  if (at == std::string::npos) return 0;
  const char* digits = output.data() + at + SAYS.size();
  const char* end = output.data() + output.size();
  unsigned short port = 0;
  // The slash must already be there, or output caught halfway through a number would pass for a
  // shorter port: "80" at the end of the text gives 0, "8080/" gives 8080. A number too big for a
  // port, such as 70000, also gives 0.
  const auto [after, error] = std::from_chars(digits, end, port);
  return error == std::errc{} && after != end && *after == '/' ? port : 0;
}

PageResponse page_request(asio::io_context& io, unsigned short port, const std::string& target, const std::string& host,
                          const BrowserHeaders& headers, bool upgrade) {
  tcp::socket socket(io);
  socket.connect(tcp::endpoint(asio::ip::address_v4::loopback(), port));
  http::request<http::empty_body> request{http::verb::get, target, 11};
  request.set(http::field::host, host);
  if (!headers.cookie.empty()) request.set(http::field::cookie, headers.cookie);
  if (!headers.fetch_site.empty()) request.set("Sec-Fetch-Site", headers.fetch_site);
  if (upgrade) {
    request.set(http::field::connection, "Upgrade");
    request.set(http::field::upgrade, "websocket");
    request.set(http::field::sec_websocket_version, "13");
    request.set(http::field::sec_websocket_key, "dGhlIHNhbXBsZSBub25jZQ==");
    if (!headers.origin.empty()) request.set(http::field::origin, headers.origin);
  }
  http::write(socket, request);
  beast::flat_buffer buffer;
  http::response_parser<http::string_body> parser;
  parser.skip(upgrade);  // a 101 has no body to wait for
  http::read_header(socket, buffer, parser);
  // Takes the same buffer on, as reading the head may already have pulled in part of the body.
  if (!upgrade) http::read(socket, buffer, parser);
  return parser.release();
}

std::unique_ptr<PageSocket> open_page_socket(asio::io_context& io, unsigned short port, const std::string& host,
                                             const BrowserHeaders& headers, const std::string& target) {
  auto socket = std::make_unique<PageSocket>(PageSocket{websocket::stream<tcp::socket>(io), {}, {}});
  socket->ws.next_layer().connect(tcp::endpoint(asio::ip::address_v4::loopback(), port));
  // Must be set before the handshake, which builds the request. The headers are captured by copy
  // because the stream keeps the decorator after this function returns.
  socket->ws.set_option(websocket::stream_base::decorator([headers](websocket::request_type& request) {
    if (!headers.origin.empty()) request.set(http::field::origin, headers.origin);
    if (!headers.cookie.empty()) request.set(http::field::cookie, headers.cookie);
  }));
  socket->ws.handshake(socket->answer, host, target, socket->error);
  return socket;
}

void read_message(PageSocket& socket, beast::flat_buffer& buffer, std::chrono::milliseconds limit) {
  auto& io = static_cast<asio::io_context&>(socket.ws.get_executor().context());
  bool done = false;
  beast::error_code error;
  socket.ws.async_read(buffer, [&](const beast::error_code& read_error, std::size_t) {
    error = read_error;
    done = true;
  });
  // An io_context that ran out of work in an earlier read stays stopped, and would run nothing
  // without this.
  io.restart();
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!done && io.run_one_until(deadline) > 0) {
  }
  if (!done) {
    beast::error_code ignored;
    // The pending read's handler refers to this function's locals, so closing the socket makes it
    // finish and the run below lets it do so before the throw.
    socket.ws.next_layer().close(ignored);
    io.restart();
    io.run();
    throw std::runtime_error("no message from the page's WebSocket within " +
                             std::to_string(std::chrono::duration_cast<std::chrono::seconds>(limit).count()) + " s");
  }
  if (error) throw beast::system_error(error);
}

std::string read_text(PageSocket& socket) {
  for (;;) {
    // A new buffer each time round, since a read appends to what is there.
    beast::flat_buffer buffer;
    read_message(socket, buffer);
    EXPECT_TRUE(socket.ws.got_text());
    std::string text = beast::buffers_to_string(buffer.data());
    if (!text.starts_with("pace ") && !text.starts_with("role ")) return text;
  }
}

}  // namespace viewer_test
