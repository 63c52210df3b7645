#include "viewer/web/websocket_session.h"

#include <algorithm>
#include <array>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/websocket/rfc6455.hpp>

#include "viewer/web/network_errors.h"
#include "viewer/web/program_output.h"

namespace viewer {

namespace beast = boost::beast;
namespace websocket = beast::websocket;
using boost::system::error_code;

namespace {
// Notices are rare; past this many a page is not reading and the oldest go (never a state).
constexpr std::size_t NOTICE_QUEUE_LIMIT = 32;
// Compression, when the browser offers it (as browsers do): a frame of a smooth field
// deflates to a small part of its 250 kB even at the fastest level; higher levels cost the
// viewer's one thread more time a frame for little less on the wire (bench/viewer_rate.sh
// --tabs measures both).
constexpr int DEFLATE_LEVEL = 1;
constexpr int DEFLATE_MEMORY_LEVEL = 8;
constexpr std::size_t COMPRESSED_PIECE_BYTES = 64 * 1024;
}  // namespace

WebsocketSession::WebsocketSession(boost::asio::ip::tcp::socket&& socket, std::string already_read,
                                   PageContext& context, Role role)
    : ws_(std::move(socket), PAGE_MESSAGE_WIRE_BUDGET, std::move(already_read)),
      incoming_(PAGE_MESSAGE_LIMIT),
      context_(context),
      requests_(context, role),
      frame_timer_(ws_.get_executor()) {
  // Ahead of everything else: the page sets out its controls by it.
  standing_waiting_.push_back(std::make_shared<const std::string>(role_message(role)));
}

void WebsocketSession::run(const HttpRequest& upgrade) {
  ws_.set_option(websocket::stream_base::timeout::suggested(beast::role_type::server));
  ws_.set_option(websocket::stream_base::decorator(
      [](websocket::response_type& response) { response.set(beast::http::field::server, PROGRAM_NAME); }));
  websocket::permessage_deflate deflate;
  deflate.server_enable = true;
  deflate.compLevel = DEFLATE_LEVEL;
  deflate.memLevel = DEFLATE_MEMORY_LEVEL;
  ws_.set_option(deflate);
  // A compressed message goes out in pieces of the write buffer: a frame in a piece or two,
  // and the last piece sent at once rather than held for the page's acknowledgement of the
  // one before (which a page may delay by 40 ms: a compressed frame then took 45 ms).
  ws_.write_buffer_bytes(COMPRESSED_PIECE_BYTES);
  error_code ignored;
  beast::get_lowest_layer(ws_).socket().set_option(boost::asio::ip::tcp::no_delay(true), ignored);
  // One WebSocket frame per message: the frame's bytes are written from the shared block as they are.
  ws_.auto_fragment(false);
  ws_.read_message_max(PAGE_MESSAGE_LIMIT);
  ws_.async_accept(upgrade, [self = shared_from_this()](const error_code& error) {
    if (error) return report_network_error(error, "accepting a WebSocket");
    self->open_ = true;
    self->context_.hub.join(self);
    self->read_message();
  });
}

// The buffer never grows past PAGE_MESSAGE_LIMIT, whatever a frame's header declares: a longer
// message fails the read (buffer_overflow, message_too_big) and ends this session alone. So
// does anything a message's handling throws: one peer's bytes never end the viewer.
void WebsocketSession::read_message() {
  ws_.async_read(incoming_, [self = shared_from_this()](const error_code& error, std::size_t) {
    if (error) {
      self->stop_reading();
      return report_network_error(error, "reading from the page");
    }
    try {
      self->ws_.next_layer().message_done();
      const std::string message = beast::buffers_to_string(self->incoming_.data());
      self->incoming_.consume(self->incoming_.size());
      self->requests_.handle(message, self->ws_.got_text(), self);
    } catch (const std::exception& failure) {
      self->stop_reading();
      error_code ignored;
      beast::get_lowest_layer(self->ws_).socket().close(ignored);  // a write in flight ends with it
      return report_network_failure(failure.what(), "handling a message from the page");
    }
    self->read_message();
  });
}

void WebsocketSession::stop_reading() {
  open_ = false;
  frame_timer_.cancel();
  context_.hub.leave(*this);
}

void WebsocketSession::want_frame() {
  frame_wanted_ = true;
  write_next();
}

void WebsocketSession::cap_frames(int per_second) {
  frame_interval_ = per_second == 0 ? std::chrono::steady_clock::duration{}
                                    : std::chrono::steady_clock::duration(std::chrono::seconds(1)) / per_second;
  // A frame held for the old cap goes when the new one allows.
  if (frame_timer_armed_) {
    frame_timer_armed_ = false;
    frame_timer_.cancel();
  }
  write_next();
}

void WebsocketSession::notify(NoticeLevel level, std::string_view text) {
  if (!open_ || closing_) return;
  if (notices_.size() >= NOTICE_QUEUE_LIMIT) notices_.pop_front();
  notices_.push_back(std::make_shared<const std::string>(notice_message(level, text)));
  write_next();
}

void WebsocketSession::tell(std::string message) {
  if (!open_ || closing_) return;
  if (notices_.size() >= NOTICE_QUEUE_LIMIT) notices_.pop_front();
  notices_.push_back(std::make_shared<const std::string>(std::move(message)));
  write_next();
}

void WebsocketSession::frame_available() { write_next(); }

// A page must never miss that the server has ended: a standing message replaces one of its
// kind not yet written, and is never dropped.
void WebsocketSession::deliver_standing(const std::shared_ptr<const std::string>& message) {
  if (!open_ || closing_) return;
  const std::string_view kind = message_kind(*message);
  const auto same_kind = std::find_if(standing_waiting_.begin(), standing_waiting_.end(),
                                      [&](const auto& waiting) { return message_kind(*waiting) == kind; });
  if (same_kind != standing_waiting_.end()) {
    *same_kind = message;
  } else {
    standing_waiting_.push_back(message);
  }
  write_next();
}

void WebsocketSession::write_next() {
  if (!open_ || writing_ || closing_) return;
  if (!standing_waiting_.empty()) {
    const auto first = standing_waiting_.begin();
    std::shared_ptr<const std::string> message = std::move(*first);
    standing_waiting_.erase(first);
    return write_text(std::move(message));
  }
  if (!notices_.empty()) {
    std::shared_ptr<const std::string> message = std::move(notices_.front());
    notices_.pop_front();
    return write_text(std::move(message));
  }
  if (!frame_wanted_ || frame_timer_armed_) return;
  // A capped tab skips frames anyway: it is given the newest, not the next in order.
  const bool capped = frame_interval_ != std::chrono::steady_clock::duration{};
  const SharedFrame& next = capped ? context_.hub.latest() : context_.hub.next_after(last_frame_sent_);
  if (!next || next->number <= last_frame_sent_) return context_.hub.wait_for_next_frame(shared_from_this());
  const auto now = std::chrono::steady_clock::now();
  if (capped && now < last_frame_at_ + frame_interval_) return wait_for_frame_due(last_frame_at_ + frame_interval_);
  last_frame_at_ = now;
  write_frame(next);
}

void WebsocketSession::write_text(std::shared_ptr<const std::string> message) {
  text_in_flight_ = std::move(message);
  writing_ = true;
  ws_.text(true);
  ws_.async_write(boost::asio::buffer(*text_in_flight_),
                  [self = shared_from_this()](const error_code& error, std::size_t) { self->written(error); });
}

void WebsocketSession::write_frame(const SharedFrame& frame) {
  frame_in_flight_ = frame;
  last_frame_sent_ = frame->number;
  frame_wanted_ = false;
  header_ = frame_header({static_cast<double>(frame->iteration), context_.hub.frame_rate(),
                          static_cast<double>(context_.frame_pacer.frames_received())});
  const std::array<boost::asio::const_buffer, 2> message{boost::asio::buffer(header_),
                                                         boost::asio::buffer(frame_in_flight_->bytes)};
  writing_ = true;
  context_.hub.count_frame_sent();
  ws_.binary(true);
  ws_.async_write(message, [self = shared_from_this()](const error_code& error, std::size_t) { self->written(error); });
}

void WebsocketSession::written(const error_code& error) {
  writing_ = false;
  text_in_flight_.reset();
  frame_in_flight_.reset();
  if (error) {
    open_ = false;
    return report_network_error(error, "writing to the page");
  }
  write_next();
}

// Newer frames may come meanwhile: the newest of them goes when the timer ends.
void WebsocketSession::wait_for_frame_due(std::chrono::steady_clock::time_point due) {
  frame_timer_armed_ = true;
  frame_timer_.expires_at(due);
  frame_timer_.async_wait([self = shared_from_this()](const error_code& error) {
    if (error) return;  // cancelled: the cap changed or the session ends
    self->frame_timer_armed_ = false;
    self->write_next();
  });
}

void WebsocketSession::shut() {
  if (!open_ || closing_) return;
  closing_ = true;
  frame_timer_.cancel();
  // Going away: the page knows the viewer stopped and tries again later.
  ws_.async_close(websocket::close_code::going_away,
                  [self = shared_from_this()](const error_code&) { self->open_ = false; });
}

}  // namespace viewer
