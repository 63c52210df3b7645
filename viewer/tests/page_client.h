#pragma once
// A browser's requests to a running heatplate-view's page, made by hand so a test can set
// every header: plain HTTP requests and the page's WebSocket. Each waits for its answer
// with a generous deadline and throws past it, failing the test rather than hanging it.

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <chrono>
#include <memory>
#include <string>

#include "support/child_process.h"

namespace viewer_test {

// The port a viewer serves its page on, from the line that says where to open it (with or
// without a token, http:// or https://); 0 if it has not said.
unsigned short page_port(const harness::ChildProcess& viewer);

// Extra headers of a request, each left out if empty: Origin (a WebSocket's), Cookie and
// Sec-Fetch-Site (what a browser says of who started the request).
struct BrowserHeaders {
  std::string origin;
  std::string cookie;
  std::string fetch_site = {};
};

using PageResponse = boost::beast::http::response<boost::beast::http::string_body>;

// GET `target` with the given Host header on 127.0.0.1:port; with `upgrade`, as a
// WebSocket upgrade (only the response's head is read).
PageResponse page_request(boost::asio::io_context& io, unsigned short port, const std::string& target,
                          const std::string& host, const BrowserHeaders& headers = {}, bool upgrade = false);

struct PageSocket {
  boost::beast::websocket::stream<boost::asio::ip::tcp::socket> ws;
  boost::beast::websocket::response_type answer;
  boost::beast::error_code error;
};

// The page's WebSocket on 127.0.0.1:port; `error` says whether the handshake failed.
std::unique_ptr<PageSocket> open_page_socket(boost::asio::io_context& io, unsigned short port, const std::string& host,
                                             const BrowserHeaders& headers, const std::string& target = "/ws");

// Reads the next message into `buffer`. Throws, failing the test, when none comes within
// `limit` (a generous deadline: a test that waits for a frame that never comes ends).
void read_message(PageSocket& socket, boost::beast::flat_buffer& buffer,
                  std::chrono::milliseconds limit = harness::STARTUP_LIMIT);

// The next text message that is not one the tests mostly leave alone: the time control's
// "pace" and the page's "role".
std::string read_text(PageSocket& socket);

}  // namespace viewer_test
