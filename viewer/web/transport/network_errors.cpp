#include "viewer/web/transport/network_errors.h"

#include <boost/asio/error.hpp>
#include <boost/beast/core/error.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/websocket/error.hpp>
#include <iostream>
#include <mutex>

#if HEATPLATE_WITH_TLS
#include <boost/asio/ssl/error.hpp>
#endif

#include "viewer/console/program_output.h"
#include "viewer/web/transport/rate_limited_log.h"

namespace viewer {

namespace {
// Long enough that a flood costs a line now and then, short enough to see it is still going.
constexpr std::chrono::seconds REPEAT_INTERVAL{5};

// Standard error, rate-limited; what it still owes is written as the viewer exits. Every web
// thread writes to it, one at a time.
RateLimitedLog& network_error_log() {
  static RateLimitedLog log(std::cerr, REPEAT_INTERVAL);
  return log;
}
std::mutex network_error_log_lock;
}  // namespace

void report_network_error(const boost::system::error_code& error, std::string_view during) {
  namespace asio = boost::asio;
  if (error == asio::error::operation_aborted || error == asio::error::eof || error == asio::error::connection_reset ||
      error == asio::error::broken_pipe || error == asio::error::not_connected ||
      error == boost::beast::error::timeout || error == boost::beast::http::error::end_of_stream ||
      error == boost::beast::websocket::error::closed) {
    return;
  }
#if HEATPLATE_WITH_TLS
  // A browser closes its TLS connections without TLS's own close, as the viewer does.
  if (error == boost::asio::ssl::error::stream_truncated) return;
#endif
  report_network_failure(error.message(), during);
}

void report_network_failure(std::string_view what, std::string_view during) {
  const std::string line = complaint("page connection, " + std::string(during) + ": " + std::string(what));
  const std::lock_guard<std::mutex> held(network_error_log_lock);
  network_error_log().write(line);
}

}  // namespace viewer
