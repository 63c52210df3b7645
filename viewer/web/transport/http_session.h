#pragma once
// One browser connection, plain or over TLS (page_stream.h): it serves the page's files and, on
// a WebSocket upgrade from the page's own origin, hands the connection to a WebSocket session.

#include <atomic>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/parser.hpp>
#include <cstddef>
#include <memory>
#include <optional>

#include "viewer/web/transport/page_context.h"
#include "viewer/web/transport/page_routes.h"
#include "viewer/web/transport/page_stream.h"

namespace viewer {

class HttpSession : public std::enable_shared_from_this<HttpSession> {
 public:
  HttpSession(PageStream&& stream, PageContext& context);
  void run();

  // A request on this connection has shown the token, or was read whole where none is asked
  // for (pending_connections.h): from then on the connection is no newcomer.
  bool let_in() const { return let_in_.load(); }  // from any thread
  // Closes the connection, whatever it is doing: it is a newcomer that waited too long. From
  // any thread: the closing is done on the session's strand.
  void turn_away();

 private:
  // `fresh_deadline`: the request has the whole time; else the first, whose time runs from
  // the connection, the TLS handshake in it.
  void read_request(bool fresh_deadline);
  void shut_sending();
  void on_read(const boost::system::error_code& error);
  void respond(HttpResponse response);
  void close_after_answer();
  void drain();

  PageStream stream_;
  boost::beast::flat_buffer buffer_;
  std::optional<boost::beast::http::request_parser<boost::beast::http::string_body>> parser_;
  std::shared_ptr<HttpResponse> response_;  // alive until its write has finished
  std::size_t drained_ = 0;                 // bytes dropped after the last answer
  PageContext& context_;
  std::atomic<bool> let_in_{false};
  bool handed_over_ = false;  // the stream is the WebSocket session's
};

}  // namespace viewer
