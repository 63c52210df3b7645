/*
 * Opens the listening socket step by step, then keeps one asynchronous accept pending: each
 * connection's socket moves into a session that shares the page's context, and the next accept
 * follows. open() must succeed before run().
 */
#include "viewer/listener.h"

#include "viewer/http_session.h"
#include "viewer/network_errors.h"

namespace viewer {

namespace asio = boost::asio;
using boost::system::error_code;
using tcp = asio::ip::tcp;

Listener::Listener(asio::io_context& io, PageContext& context) : acceptor_(io), context_(context) {}

std::string Listener::open(const tcp::endpoint& where) {
  error_code error;
  // Reads `error` by reference, so it has to be called before the next step overwrites it.
  auto failed = [&](const char* step) {
    return std::string("cannot serve the page on ") + page_address(where) + " (" + step + "): " + error.message();
  };
  acceptor_.open(where.protocol(), error);
  if (error) return failed("open");
  // Has to come before bind, which is where the option counts.
  acceptor_.set_option(asio::socket_base::reuse_address(true), error);
  if (error) return failed("reuse address");
  acceptor_.bind(where, error);
  if (error) return failed("bind");
  acceptor_.listen(asio::socket_base::max_listen_connections, error);
  if (error) return failed("listen");
  return {};
}

// After binding to port 0 this gives the port the system chose; on failure, a default endpoint.
tcp::endpoint Listener::local_endpoint() const {
  error_code ignored;
  return acceptor_.local_endpoint(ignored);
}

void Listener::run() { accept_next(); }

void Listener::stop() {
  error_code ignored;
  acceptor_.close(ignored);
}

void Listener::accept_next() {
  // The handler's `self` keeps the listener alive while an accept is pending, so the listener must
  // be owned by a shared_ptr.
  acceptor_.async_accept([self = shared_from_this()](const error_code& error, tcp::socket socket) {
    // stop() closes the acceptor, which ends a pending accept with this error.
    if (error == asio::error::operation_aborted) return;
    if (error) {
      report_network_error(error, "accepting a connection");
    } else {
      std::make_shared<HttpSession>(std::move(socket), self->context_)->run();
    }
    self->accept_next();
  });
}

std::string page_address(const tcp::endpoint& where) {
  auto address = where.address();
  // Served on every address: the loopback one is sure to work on this machine.
  if (address.is_unspecified()) {
    address = address.is_v4() ? asio::ip::address(asio::ip::address_v4::loopback())
                              : asio::ip::address(asio::ip::address_v6::loopback());
  }
  const std::string host = address.is_v6() ? "[" + address.to_string() + "]" : address.to_string();
  return "http://" + host + ":" + std::to_string(where.port()) + "/";
}

}  // namespace viewer
