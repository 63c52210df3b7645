#pragma once
// A browser's requests to a viewer's page over TLS, made by hand: the page and its WebSocket,
// with the server's certificate checked against the test's authority for 127.0.0.1. Each
// connection is shut after a generous deadline (Deadline), so a viewer that never answers
// fails its test rather than hanging it.

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "page_client.h"

namespace viewer_test {

// Shuts every connection it is given once `limit` has passed, unless it ends first: what
// waits on them then fails at once.
class Deadline {
 public:
  explicit Deadline(std::chrono::milliseconds limit);
  ~Deadline();
  Deadline(const Deadline&) = delete;
  Deadline& operator=(const Deadline&) = delete;

  void watch(boost::asio::ip::tcp::socket& socket);
  bool passed() const;

 private:
  mutable std::mutex lock_;
  std::condition_variable ended_;
  std::vector<int> sockets_;
  bool ending_ = false;
  bool passed_ = false;
  std::thread watcher_;
};

using TlsSocket = boost::asio::ssl::stream<boost::asio::ip::tcp::socket>;

// A client's TLS settings that trust the certificate at `authority` alone, for 127.0.0.1.
boost::asio::ssl::context trusting(const std::filesystem::path& authority);

// A TCP connection to 127.0.0.1:port, its TLS handshake made; `error` says whether it failed.
void connect_tls(TlsSocket& socket, unsigned short port, boost::system::error_code& error);

// GET `target` over TLS with `headers` (the cookie among them); throws on a failure.
PageResponse tls_page_request(boost::asio::io_context& io, boost::asio::ssl::context& tls, unsigned short port,
                              const std::string& target, const BrowserHeaders& headers = {});

// The page's WebSocket over TLS (WSS), with the page's own origin and `cookie`.
struct TlsPageSocket {
  TlsPageSocket(boost::asio::io_context& io, boost::asio::ssl::context& tls) : ws(io, tls) {}
  boost::beast::websocket::stream<TlsSocket> ws;
  boost::system::error_code error;
};
void open_tls_page_socket(TlsPageSocket& socket, unsigned short port, const std::string& cookie);

}  // namespace viewer_test
