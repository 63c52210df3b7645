#include "viewer/web/transport/http_session.h"

#include <boost/asio/post.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/write.hpp>
#include <boost/beast/websocket/rfc6455.hpp>
#include <string_view>

#include "viewer/web/access/origin_check.h"
#include "viewer/web/access/page_access.h"
#include "viewer/web/transport/network_errors.h"
#include "viewer/web/transport/websocket_session.h"

namespace viewer {

namespace beast = boost::beast;
namespace http = beast::http;
using boost::system::error_code;

namespace {
// A request, its header and any body, comes whole within this time of asking for it, or the
// connection closes: a browser sends its request at once, and one that keeps its connection
// open for another opens a new one when that has gone. A connection that sends nothing, or a
// byte now and then, holds a descriptor for no longer than this.
constexpr std::chrono::seconds REQUEST_TIMEOUT{5};
// The page's requests are small; a bigger one is not from it.
constexpr std::uint32_t HEADER_LIMIT = 16 * 1024;
constexpr std::uint64_t BODY_LIMIT = 4 * 1024;
// Before a connection that is answered and done closes, what the client still sends (the rest
// of a request too big to read) is read and dropped, for a while: closing with it unread
// would reset the connection, and the client could lose the answer.
constexpr std::chrono::seconds DRAIN_TIMEOUT{5};
constexpr std::size_t DRAIN_LIMIT = 8 * 1024 * 1024;
constexpr std::size_t DRAIN_CHUNK = 64 * 1024;

std::string_view view(beast::string_view text) { return {text.data(), text.size()}; }

// The answer to a request that could not be read, or nothing if the client went away.
// `header` is the request as far as it was parsed, `unparsed` what was read after that.
std::optional<HttpResponse> answer_unreadable(const error_code& error, const HttpRequest& header,
                                              std::string_view unparsed) {
  if (error == http::error::header_limit) {
    // The limit covers the request line and the fields: which of them is too long? The parser
    // takes the line as soon as it has it whole, unless it came in pieces; then it waits.
    const bool line_ended =
        !header.target().empty() || unparsed.substr(0, HEADER_LIMIT).find("\r\n") != std::string_view::npos;
    return line_ended ? refusal(header, http::status::request_header_fields_too_large, "the header is too large")
                      : refusal(header, http::status::uri_too_long, "the address is too long");
  }
  if (error == http::error::body_limit) {
    return refusal(header, http::status::payload_too_large, "the body is too large");
  }
  if (error.category() == http::make_error_code(http::error::bad_method).category() &&
      error != http::error::partial_message) {
    return refusal(header, http::status::bad_request, "the request is not valid HTTP");
  }
  return std::nullopt;
}
}  // namespace

HttpSession::HttpSession(PageStream&& stream, PageContext& context) : stream_(std::move(stream)), context_(context) {}

// The first request's time runs from the connection: a client that opens TLS and stalls, or
// sends its handshake a byte now and then, holds its descriptor no longer than one that
// sends no request. Plain HTTP, or anything else that is not a TLS handshake, fails the
// handshake at its first bytes and is closed at once.
void HttpSession::run() {
  stream_.tcp().expires_after(REQUEST_TIMEOUT);
  stream_.async_handshake([self = shared_from_this()](const error_code& error) {
    if (error) return report_network_error(error, "a TLS handshake");
    self->read_request(false);
  });
}

void HttpSession::read_request(bool fresh_deadline) {
  parser_.emplace();
  parser_->header_limit(HEADER_LIMIT);
  parser_->body_limit(BODY_LIMIT);
  if (fresh_deadline) stream_.tcp().expires_after(REQUEST_TIMEOUT);
  http::async_read(stream_, buffer_, *parser_,
                   [self = shared_from_this()](const error_code& error, std::size_t) { self->on_read(error); });
}

void HttpSession::on_read(const error_code& error) {
  if (error == http::error::end_of_stream) return shut_sending();
  if (error) {
    report_network_error(error, "reading a request");
    const auto data = buffer_.cdata();
    if (auto answer = answer_unreadable(error, parser_->get(), {static_cast<const char*>(data.data()), data.size()})) {
      respond(std::move(*answer));
    }
    return;
  }

  HttpRequest request = parser_->release();
  error_code no_address;
  const auto reached = stream_.socket().local_endpoint(no_address);
  const std::string_view host = view(request[http::field::host]);
  if (no_address) return respond(refusal(request, http::status::forbidden, "this viewer cannot tell its own address"));
  const AccessGrant grant = check_access(context_.access, request, reached.port());
  if (!grant.role) return respond(refuse_without_token(request, grant));
  // A token proves the browser was given the address: then any name for this machine will
  // do. Without one, only its own address, so a DNS rebinding trick gets nowhere.
  if (!context_.access.required() && !host_is_allowed(host, reached, stream_.encrypted())) {
    return respond(refusal(request, http::status::forbidden, "this viewer answers only requests for its own address"));
  }
  let_in_ = true;

  if (beast::websocket::is_upgrade(request)) {
    const std::string_view target = view(request.target());
    if (target.substr(0, target.find('?')) != "/ws")
      return respond(refusal(request, http::status::not_found, "the WebSocket is at /ws"));
    if (!origin_is_allowed(view(request[http::field::origin]), host, stream_.encrypted())) {
      return respond(refusal(request, http::status::forbidden, "the plate is steered only from the viewer's own page"));
    }
    stream_.tcp().expires_never();
    handed_over_ = true;
    // What came after the request in the same reads is the page's first message, or part of it.
    std::make_shared<WebsocketSession>(std::move(stream_), beast::buffers_to_string(buffer_.data()), context_,
                                       *grant.role)
        ->run(request);
    return;
  }
  const bool page_get = request.method() == http::verb::get || request.method() == http::verb::head;
  if (grant.token_in_address && page_get) {
    return respond(enter_with_cookie(request, reached.port(), stream_.encrypted()));
  }
  respond(answer_page_request(request));
}

void HttpSession::turn_away() {
  // What is pending ends with operation_aborted, which is no error worth telling.
  boost::asio::post(stream_.get_executor(), [self = shared_from_this()] {
    if (!self->handed_over_) self->stream_.tcp().close();
  });
}

void HttpSession::respond(HttpResponse response) {
  response.set("Content-Security-Policy", context_.security_policy);
  response_ = std::make_shared<HttpResponse>(std::move(response));
  http::async_write(stream_, *response_, [self = shared_from_this()](const error_code& error, std::size_t) {
    if (error) return report_network_error(error, "writing a response");
    if (!self->response_->keep_alive()) return self->close_after_answer();
    self->response_.reset();
    self->read_request(true);
  });
}

// Over TLS too the TCP connection's sending side is shut, without TLS's own close first: the
// answers say their length, so a client can tell a whole one from one cut short, and a close
// that waited for the client's part would hold the connection for as long as it delays.
void HttpSession::shut_sending() {
  error_code ignored;
  stream_.socket().shutdown(boost::asio::ip::tcp::socket::shutdown_send, ignored);
}

void HttpSession::close_after_answer() {
  shut_sending();
  buffer_.clear();
  stream_.tcp().expires_after(DRAIN_TIMEOUT);
  drain();
}

void HttpSession::drain() {
  stream_.async_read_some(buffer_.prepare(DRAIN_CHUNK),
                          [self = shared_from_this()](const error_code& error, std::size_t length) {
                            self->drained_ += length;
                            // The client's end, the time limit or enough dropped: the session ends and closes.
                            if (error || self->drained_ >= DRAIN_LIMIT) return;
                            self->drain();
                          });
}

}  // namespace viewer
