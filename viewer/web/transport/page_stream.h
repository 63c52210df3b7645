#pragma once
// A browser's connection, plain TCP or TLS over it: the one stream type of the HTTP and
// WebSocket sessions, so that neither is written twice. TLS is the transport's alone: the
// sessions read and write bytes as they do over TCP, and a frame's bytes, built once and
// shared by every tab, are encrypted here for each connection, as TLS must.

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/beast/core/role.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/websocket/teardown.hpp>
#include <utility>
#include <variant>

#include "viewer/web/transport/tls_support.h"

#if HEATPLATE_WITH_TLS
#include <boost/beast/ssl/ssl_stream.hpp>
#include <boost/beast/websocket/ssl.hpp>
#endif

namespace viewer {

class PageTls;  // the certificate and settings (page_tls.h); only where TLS is built in

class PageStream {
 public:
  using executor_type = boost::beast::tcp_stream::executor_type;

  // Over TLS with `tls`, or plain TCP where it is null.
  PageStream(boost::asio::ip::tcp::socket&& socket, PageTls* tls);

  bool encrypted() const noexcept { return stream_.index() != 0; }
  executor_type get_executor() noexcept { return tcp().get_executor(); }
  // The TCP stream under it all: its deadline and its socket.
  boost::beast::tcp_stream& tcp() noexcept;
  boost::asio::ip::tcp::socket& socket() noexcept { return tcp().socket(); }

  // The server's side of the TLS handshake; over plain TCP there is none, and `handler` is
  // called at once (from the executor, never inside this call).
  template <class Handler>
  void async_handshake(Handler&& handler) {
#if HEATPLATE_WITH_TLS
    if (auto* tls = std::get_if<Tls>(&stream_)) {
      return tls->async_handshake(boost::asio::ssl::stream_base::server, std::forward<Handler>(handler));
    }
#endif
    boost::asio::post(get_executor(),
                      [handler = std::forward<Handler>(handler)]() mutable { handler(boost::system::error_code{}); });
  }

  template <class MutableBuffers, class Token>
  auto async_read_some(const MutableBuffers& buffers, Token&& token) {
    return std::visit([&](auto& stream) { return stream.async_read_some(buffers, std::forward<Token>(token)); },
                      stream_);
  }
  template <class ConstBuffers, class Token>
  auto async_write_some(const ConstBuffers& buffers, Token&& token) {
    return std::visit([&](auto& stream) { return stream.async_write_some(buffers, std::forward<Token>(token)); },
                      stream_);
  }

  // How a WebSocket closes the connection under it: over TLS, with TLS's own close first.
  friend void teardown(boost::beast::role_type role, PageStream& stream, boost::system::error_code& error) {
    using boost::beast::websocket::teardown;
    std::visit([&](auto& next) { teardown(role, next, error); }, stream.stream_);
  }
  template <class Handler>
  friend void async_teardown(boost::beast::role_type role, PageStream& stream, Handler&& handler) {
    using boost::beast::websocket::async_teardown;
    std::visit([&](auto& next) { async_teardown(role, next, std::forward<Handler>(handler)); }, stream.stream_);
  }
  // How a WebSocket that fails closes it at once.
  friend void beast_close_socket(PageStream& stream) { stream.tcp().close(); }

 private:
  using Plain = boost::beast::tcp_stream;
#if HEATPLATE_WITH_TLS
  using Tls = boost::beast::ssl_stream<boost::beast::tcp_stream>;
  using Either = std::variant<Plain, Tls>;
#else
  using Either = std::variant<Plain>;
#endif
  static Either over(boost::asio::ip::tcp::socket&& socket, PageTls* tls);

  Either stream_;
};

}  // namespace viewer
