#include "viewer/web/transport/listener.h"

#include <algorithm>
#include <boost/asio/post.hpp>
#include <boost/asio/strand.hpp>

#include "platform/descriptor_limit.h"
#include "platform/sockets.h"
#include "viewer/files/address_text.h"
#include "viewer/web/transport/http_session.h"
#include "viewer/web/transport/network_errors.h"

namespace viewer {

namespace asio = boost::asio;
using boost::system::error_code;
using tcp = asio::ip::tcp;

namespace {
// The first wait after a failed accept, and the longest: a page that finds the viewer out of
// descriptors is served within a second of one coming free.
constexpr std::chrono::milliseconds FIRST_RETRY_DELAY{5};
constexpr std::chrono::milliseconds LONGEST_RETRY_DELAY{1000};
}  // namespace

Listener::Listener(const asio::any_io_executor& web, PageContext& context, std::shared_ptr<PageTls> tls)
    : web_(web),
      acceptor_(asio::make_strand(web)),
      retry_timer_(acceptor_.get_executor()),
      context_(context),
      tls_(std::move(tls)) {}

std::string Listener::open(const tcp::endpoint& where) {
  error_code error;
  auto failed = [&](const char* step) {
    return std::string("cannot serve the page on ") + page_address(where, tls_ != nullptr) + " (" + step +
           "): " + error.message();
  };
  acceptor_.open(where.protocol(), error);
  if (error) return failed("open");
  // The port of the viewer's last run, still in TIME_WAIT, is taken again at once. Windows
  // allows that by itself, and there the option of that name would let a second viewer (or
  // any program) bind the port while this one serves on it: the platform leaves it unset.
  if (allow_quick_rebind(acceptor_.native_handle()) != 0) error.assign(errno, boost::system::generic_category());
  if (error) return failed("reuse address");
  acceptor_.bind(where, error);
  if (error) return failed("bind");
  acceptor_.listen(asio::socket_base::max_listen_connections, error);
  if (error) return failed("listen");
  return {};
}

tcp::endpoint Listener::local_endpoint() const {
  error_code ignored;
  return acceptor_.local_endpoint(ignored);
}

void Listener::run() { accept_next(); }

void Listener::stop() {
  asio::post(acceptor_.get_executor(), [self = shared_from_this()] {
    error_code ignored;
    self->acceptor_.close(ignored);
    self->retry_timer_.cancel();
  });
}

// Each connection on a strand of its own: its HTTP session, then its WebSocket session.
void Listener::accept_next() {
  acceptor_.async_accept(asio::make_strand(web_), [self = shared_from_this()](const error_code& error,
                                                                              tcp::socket socket) {
    if (error == asio::error::operation_aborted) return;
    if (error) {
      report_network_error(error, "accepting a connection");
      return self->accept_later();
    }
    self->retry_delay_ = std::chrono::milliseconds{0};
    const auto session = std::make_shared<HttpSession>(PageStream(std::move(socket), self->tls_.get()), self->context_);
    session->run();
    // One accept at a time: the newcomers are this chain of handlers' alone.
    self->newcomers_.arrived(session, PendingConnections::limit_for(descriptor_limit()));
    self->accept_next();
  });
}

void Listener::accept_later() {
  retry_delay_ = std::clamp(retry_delay_ * 2, FIRST_RETRY_DELAY, LONGEST_RETRY_DELAY);
  retry_timer_.expires_after(retry_delay_);
  retry_timer_.async_wait([self = shared_from_this()](const error_code& error) {
    if (!error && self->acceptor_.is_open()) self->accept_next();
  });
}

std::string page_scheme(bool encrypted) { return encrypted ? "https" : "http"; }

std::string page_address(const tcp::endpoint& where, bool encrypted) {
  auto address = where.address();
  // Served on every address: the loopback one is sure to work on this machine.
  if (address.is_unspecified()) {
    address = address.is_v4() ? asio::ip::address(asio::ip::address_v4::loopback())
                              : asio::ip::address(asio::ip::address_v6::loopback());
  }
  return page_scheme(encrypted) + "://" + host_and_port(address.to_string(), where.port()) + "/";
}

}  // namespace viewer
