#pragma once
// One browser connection for plain HTTP: it serves the page's files and, on a WebSocket
// upgrade from the page's own origin, hands the connection to a WebSocket session.

#include <atomic>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/parser.hpp>
#include <cstddef>
#include <memory>
#include <optional>

#include "viewer/web/transport/page_context.h"
#include "viewer/web/transport/page_routes.h"

namespace viewer {

class HttpSession : public std::enable_shared_from_this<HttpSession> {
 public:
  HttpSession(boost::asio::ip::tcp::socket&& socket, PageContext& context);
  void run();

  // A request on this connection has shown the token, or was read whole where none is asked
  // for (pending_connections.h): from then on the connection is no newcomer.
  bool let_in() const { return let_in_.load(); }  // from any thread
  // Closes the connection, whatever it is doing: it is a newcomer that waited too long. From
  // any thread: the closing is done on the session's strand.
  void turn_away();

 private:
  void read_request();
  void on_read(const boost::system::error_code& error);
  void respond(HttpResponse response);
  void close_after_answer();
  void drain();

  boost::beast::tcp_stream stream_;
  boost::beast::flat_buffer buffer_;
  std::optional<boost::beast::http::request_parser<boost::beast::http::string_body>> parser_;
  std::shared_ptr<HttpResponse> response_;  // alive until its write has finished
  std::size_t drained_ = 0;                 // bytes dropped after the last answer
  PageContext& context_;
  std::atomic<bool> let_in_{false};
};

}  // namespace viewer
