#include "viewer/web/transport/websocket_session.h"

#include <array>
#include <boost/asio/post.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/websocket/rfc6455.hpp>

#include "viewer/console/program_output.h"
#include "viewer/web/transport/network_errors.h"

namespace viewer {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using boost::system::error_code;

WebsocketSession::WebsocketSession(PageStream&& stream, std::string already_read, PageContext& context, Role role)
    : strand_(stream.get_executor()),
      ws_(std::move(stream), PAGE_MESSAGE_WIRE_BUDGET, std::move(already_read)),
      incoming_(PAGE_MESSAGE_LIMIT),
      context_(context),
      requests_(context, role),
      frame_timer_(strand_) {
  // Ahead of everything else: the page sets out its controls by it.
  texts_.add_standing(std::make_shared<const std::string>(role_message(role)));
}

// No permessage-deflate: the page asks for its frames deflated instead, and then a frame is
// deflated once for every tab (frame_chooser.h) where the extension would deflate it again
// for each, with a deflater of a quarter of a megabyte kept for each tab. A page's own
// messages are a few short words.
void WebsocketSession::run(const HttpRequest& upgrade) {
  ws_.set_option(websocket::stream_base::timeout::suggested(beast::role_type::server));
  ws_.set_option(websocket::stream_base::decorator(
      [](websocket::response_type& response) { response.set(beast::http::field::server, PROGRAM_NAME); }));
  error_code ignored;
  beast::get_lowest_layer(ws_).socket().set_option(asio::ip::tcp::no_delay(true), ignored);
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
  frame_next_.reset();
  context_.hub.leave(weak_from_this());
}

void WebsocketSession::want_frame() {
  frame_wanted_ = true;
  write_next();
}

void WebsocketSession::cap_frames(int per_second) {
  // A tab that says its cap again and again (at every frame, say) costs no more than one that
  // says it once, and its frames keep their grid.
  if (per_second == frame_cap_) return;
  frame_cap_ = per_second;
  frame_interval_ = per_second == 0 ? std::chrono::steady_clock::duration{}
                                    : std::chrono::steady_clock::duration(std::chrono::seconds(1)) / per_second;
  next_frame_due_ = last_frame_at_ + frame_interval_;
  // A frame held for the old cap goes when the new one allows.
  if (frame_timer_armed_) {
    frame_timer_armed_ = false;
    frame_timer_.cancel();
  }
  write_next();
}

void WebsocketSession::choose_frame_form(FrameEncoding encoding) { deflated_ = encoding == FrameEncoding::deflated; }

void WebsocketSession::notify(NoticeLevel level, std::string_view text) { tell(notice_message(level, text)); }

void WebsocketSession::frame_given(FrameToSend frame) {
  asio::post(strand_, [self = shared_from_this(), frame = std::move(frame)]() mutable {
    self->asking_ = false;
    if (!self->open_ || self->closing_) return;
    self->frame_next_ = std::move(frame);
    self->write_next();
  });
}

void WebsocketSession::deliver_standing(const std::shared_ptr<const std::string>& message) {
  asio::post(strand_, [self = shared_from_this(), message] { self->take_text(message, true); });
}

void WebsocketSession::tell(std::string message) {
  asio::post(strand_, [self = shared_from_this(), message = std::make_shared<const std::string>(std::move(message))] {
    self->take_text(message, false);
  });
}

void WebsocketSession::take_text(std::shared_ptr<const std::string> message, bool standing) {
  if (!open_ || closing_) return;
  if (standing) {
    texts_.add_standing(std::move(message));
  } else {
    texts_.add_notice(std::move(message));
  }
  write_next();
}

void WebsocketSession::write_next() {
  if (!open_ || writing_ || closing_) return;
  if (std::shared_ptr<const std::string> message = texts_.take_next()) return write_text(std::move(message));
  if (frame_next_) {
    FrameToSend frame = std::move(*frame_next_);
    frame_next_.reset();
    return write_frame(std::move(frame));
  }
  if (!frame_wanted_ || frame_timer_armed_ || asking_) return;
  const bool capped = frame_interval_ != std::chrono::steady_clock::duration{};
  if (capped && std::chrono::steady_clock::now() < next_frame_due_) return wait_for_frame_due(next_frame_due_);
  // A tab capped below the display skips frames anyway: it is given the newest, not the next
  // in order. One capped above it (a script) takes them in turn where the run's pace lets it.
  const bool beyond_display = beyond_display_cap();
  std::optional<FrameToSend> frame = context_.hub.ask_for_frame(
      shared_from_this(), {last_frame_sent_, capped && !beyond_display, deflated_, beyond_display});
  if (frame) return write_frame(std::move(*frame));
  asking_ = true;  // until frame_given
}

void WebsocketSession::write_text(std::shared_ptr<const std::string> message) {
  text_in_flight_ = std::move(message);
  writing_ = true;
  ws_.text(true);
  ws_.async_write(asio::buffer(*text_in_flight_),
                  [self = shared_from_this()](const error_code& error, std::size_t) { self->written(error); });
}

void WebsocketSession::write_frame(FrameToSend frame) {
  frame_in_flight_ = std::move(frame);
  last_frame_sent_ = frame_in_flight_.number;
  const auto now = std::chrono::steady_clock::now();
  // Capped, the next is due an interval after this one was due, not after it went: the time it
  // took to be given it is not lost each time, and the tab is sent as many as its cap says.
  // One that asked late (it was hidden, or slow to draw) starts afresh; one capped above the
  // display, which takes the frames of a set pace in turn, may catch up on the frames kept for
  // it (published_frames.h) first, faster than its cap for as long.
  const auto catch_up = beyond_display_cap() ? frame_interval_ * static_cast<int>(IN_ORDER_KEPT) : frame_interval_;
  next_frame_due_ = now - next_frame_due_ < catch_up ? next_frame_due_ + frame_interval_ : now + frame_interval_;
  last_frame_at_ = now;
  frame_wanted_ = false;
  const PublishedFrames::Figures figures = context_.hub.figures();
  const bool deflated = frame_in_flight_.deflated != nullptr;
  header_ = frame_header({static_cast<double>(frame_in_flight_.iteration), figures.server_rate,
                          static_cast<double>(figures.frames_read),
                          static_cast<double>(deflated ? FrameEncoding::deflated : FrameEncoding::plain)});
  const std::array<asio::const_buffer, 2> message{
      asio::buffer(header_),
      deflated ? asio::buffer(*frame_in_flight_.deflated) : asio::buffer(frame_in_flight_.plain->bytes)};
  writing_ = true;
  context_.hub.count_frame_sent();
  ws_.binary(true);
  ws_.async_write(message, [self = shared_from_this()](const error_code& error, std::size_t) { self->written(error); });
}

void WebsocketSession::written(const error_code& error) {
  writing_ = false;
  text_in_flight_.reset();
  frame_in_flight_ = {};
  if (error) {
    stop_reading();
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
  asio::post(strand_, [self = shared_from_this()] {
    if (!self->open_ || self->closing_) return;
    self->closing_ = true;
    self->frame_timer_.cancel();
    // Going away: the page knows the viewer stopped and tries again later.
    self->ws_.async_close(websocket::close_code::going_away, [self](const error_code&) { self->open_ = false; });
  });
}

}  // namespace viewer
