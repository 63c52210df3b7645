#pragma once
// Accepts the browsers' connections on the page's address, one HTTP session each, each on a
// strand of its own among the web threads, over TLS where it is given a certificate, and holds
// those not let in yet to their share of the descriptors (pending_connections.h).

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <chrono>
#include <memory>
#include <string>

#include "viewer/web/transport/page_context.h"
#include "viewer/web/transport/page_tls.h"
#include "viewer/web/transport/pending_connections.h"

namespace viewer {

class Listener : public std::enable_shared_from_this<Listener> {
 public:
  // `web`: the web threads' executor. `tls`: the page over TLS with it; null, plain HTTP.
  Listener(const boost::asio::any_io_executor& web, PageContext& context, std::shared_ptr<PageTls> tls);

  // Before run: empty on success, otherwise why the address cannot be served.
  std::string open(const boost::asio::ip::tcp::endpoint& where);
  boost::asio::ip::tcp::endpoint local_endpoint() const;
  void run();
  // From any thread.
  void stop();

 private:
  void accept_next();
  void accept_later();

  boost::asio::any_io_executor web_;
  boost::asio::ip::tcp::acceptor acceptor_;  // on a strand of its own
  // After a failed accept (out of descriptors, most likely), the next waits a little longer
  // each time, up to a limit, instead of failing again at once, over and over.
  boost::asio::steady_timer retry_timer_;
  std::chrono::milliseconds retry_delay_{0};
  PageContext& context_;
  std::shared_ptr<PageTls> tls_;
  PendingConnections newcomers_;
};

// "https" over TLS, "http" without.
std::string page_scheme(bool encrypted);
// What to open in a browser on this machine for the page served at `where`.
std::string page_address(const boost::asio::ip::tcp::endpoint& where, bool encrypted);

}  // namespace viewer
