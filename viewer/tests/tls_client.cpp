#include "tls_client.h"

#include <sys/socket.h>

#include <boost/asio/connect.hpp>
#include <stdexcept>

namespace viewer_test {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace ssl = asio::ssl;
using tcp = asio::ip::tcp;

Deadline::Deadline(std::chrono::milliseconds limit)
    : watcher_([this, limit] {
        std::unique_lock<std::mutex> held(lock_);
        // True means the destructor came first, so nothing is shut; testing the flag also covers
        // spurious wake-ups and an end set before the wait began.
        if (ended_.wait_for(held, limit, [this] { return ending_; })) return;
        passed_ = true;
        // From another thread, shutdown (not close) ends a blocking read or write at once.
        for (const int socket : sockets_) ::shutdown(socket, SHUT_RDWR);
      }) {}

// The flag is set under the lock so the watcher can't miss it; joining then ensures it no longer
// touches the members or a socket.
Deadline::~Deadline() {
  {
    const std::lock_guard<std::mutex> held(lock_);
    ending_ = true;
  }
  ended_.notify_all();
  watcher_.join();
}

// The socket must already be open, since its descriptor is copied here, and must stay open while
// the deadline lives.
void Deadline::watch(tcp::socket& socket) {
  const std::lock_guard<std::mutex> held(lock_);
  sockets_.push_back(socket.native_handle());
}

bool Deadline::passed() const {
  const std::lock_guard<std::mutex> held(lock_);
  return passed_;
}

ssl::context trusting(const std::filesystem::path& authority) {
  ssl::context tls(ssl::context::tls_client);
  tls.load_verify_file(authority.string());
  tls.set_verify_mode(ssl::verify_peer);
  return tls;
}

void connect_tls(TlsSocket& socket, unsigned short port, boost::system::error_code& error) {
  socket.next_layer().connect(tcp::endpoint(asio::ip::address_v4::loopback(), port), error);
  if (error) return;
  // Has to be set before the handshake, which is when the certificate's names are checked.
  socket.set_verify_callback(ssl::host_name_verification("127.0.0.1"));
  socket.handshake(ssl::stream_base::client, error);
}

PageResponse tls_page_request(asio::io_context& io, ssl::context& tls, unsigned short port, const std::string& target,
                              const BrowserHeaders& headers) {
  TlsSocket socket(io, tls);
  // Declared after the socket, so it's destroyed first and its watcher has ended before the
  // descriptor is closed.
  Deadline deadline(harness::STARTUP_LIMIT);
  boost::system::error_code error;
  // Opened by hand so that there is a descriptor to watch before connecting; the deadline then
  // covers the connect and handshake too.
  socket.next_layer().open(tcp::v4());
  deadline.watch(socket.next_layer());
  connect_tls(socket, port, error);
  if (error) throw std::runtime_error("no TLS connection to the page: " + error.message());
  http::request<http::empty_body> request{http::verb::get, target, 11};
  request.set(http::field::host, "127.0.0.1:" + std::to_string(port));
  if (!headers.cookie.empty()) request.set(http::field::cookie, headers.cookie);
  http::write(socket, request, error);
  beast::flat_buffer buffer;
  PageResponse response;
  if (!error) http::read(socket, buffer, response, error);
  if (error) throw std::runtime_error("no answer over TLS to GET " + target + ": " + error.message());
  return response;
}

void open_tls_page_socket(TlsPageSocket& socket, unsigned short port, const std::string& cookie) {
  connect_tls(socket.ws.next_layer(), port, socket.error);
  if (socket.error) return;
  const std::string host = "127.0.0.1:" + std::to_string(port);
  // The decorator runs during the handshake below, so it must be set first; it holds its own
  // copies of the host and cookie.
  socket.ws.set_option(
      beast::websocket::stream_base::decorator([host, cookie](beast::websocket::request_type& request) {
        request.set(http::field::origin, "https://" + host);
        if (!cookie.empty()) request.set(http::field::cookie, cookie);
      }));
  socket.ws.handshake(host, "/ws", socket.error);
}

}  // namespace viewer_test
