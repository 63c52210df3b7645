#include "viewer/web/websocket_session.h"

#include <algorithm>
#include <bit>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/websocket/rfc6455.hpp>
#include <charconv>
#include <cstring>
#include <iostream>

#include "viewer/server/server_commands.h"
#include "viewer/web/network_errors.h"

namespace viewer {

namespace beast = boost::beast;
namespace websocket = beast::websocket;
using boost::system::error_code;

namespace {
// A page sends a few short words; anything longer is not from it.
constexpr std::size_t MESSAGE_LIMIT = 256;
// What a page may send on the wire toward one message, frame headers, pings and pongs
// included: a message of the longest kind takes a few hundred bytes, however it is framed.
constexpr std::size_t MESSAGE_WIRE_BUDGET = 64 * 1024;
// Notices are rare; past this many a page is not reading and the oldest go (never a state).
constexpr std::size_t NOTICE_QUEUE_LIMIT = 32;
// Compression, when the browser offers it: a frame of a smooth field deflates to a small
// part of its 250 kB even at the fastest level; higher levels cost the viewer's one thread
// more time a frame for little less on the wire (bench/viewer_rate.sh --tabs measures both).
constexpr int DEFLATE_LEVEL = 1;
constexpr int DEFLATE_MEMORY_LEVEL = 8;
constexpr std::size_t COMPRESSED_PIECE_BYTES = 64 * 1024;
// The highest frame cap a page may ask for; above a display's rate a cap changes nothing.
constexpr int FRAME_CAP_LIMIT = 1000;

static_assert(std::endian::native == std::endian::little, "the frame header is written as little-endian doubles");

bool read_int(std::string_view& rest, int& value) {
  while (rest.starts_with(' ')) rest.remove_prefix(1);
  const auto [end, error] = std::from_chars(rest.data(), rest.data() + rest.size(), value);
  if (error != std::errc{}) return false;
  rest.remove_prefix(static_cast<std::size_t>(end - rest.data()));
  return rest.empty() || rest.front() == ' ';
}
}  // namespace

WebsocketSession::WebsocketSession(boost::asio::ip::tcp::socket&& socket, PageContext& context, Role role)
    : ws_(std::move(socket), MESSAGE_WIRE_BUDGET),
      incoming_(MESSAGE_LIMIT),
      context_(context),
      role_(role),
      frame_timer_(ws_.get_executor()) {
  // Ahead of everything else: the page sets out its controls by it.
  standing_waiting_.push_back(std::make_shared<const std::string>(role == Role::watch ? "role watch" : "role steer"));
}

void WebsocketSession::run(const HttpRequest& upgrade) {
  ws_.set_option(websocket::stream_base::timeout::suggested(beast::role_type::server));
  ws_.set_option(websocket::stream_base::decorator(
      [](websocket::response_type& response) { response.set(beast::http::field::server, "heatplate-view"); }));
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
  ws_.read_message_max(MESSAGE_LIMIT);
  ws_.async_accept(upgrade, [self = shared_from_this()](const error_code& error) {
    if (error) return report_network_error(error, "accepting a WebSocket");
    self->open_ = true;
    self->context_.hub.join(self);
    self->read_message();
  });
}

// The buffer never grows past MESSAGE_LIMIT, whatever a frame's header declares: a longer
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
      self->handle_message(message);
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

void WebsocketSession::handle_message(std::string_view message) {
  if (message == "ready") {
    frame_wanted_ = true;
    return write_next();
  }
  if (message.starts_with("cap ")) return set_frame_cap(message.substr(4));
  steer(message);
}

void WebsocketSession::set_frame_cap(std::string_view words) {
  std::string_view rest = words;
  int per_second = 0;
  if (words == "off") {
    frame_interval_ = {};
  } else if (read_int(rest, per_second) && rest.empty() && per_second >= 1 && per_second <= FRAME_CAP_LIMIT) {
    frame_interval_ = std::chrono::steady_clock::duration(std::chrono::seconds(1)) / per_second;
  } else {
    return notify("error", "A frame cap is a whole number of frames a second from 1 to " +
                               std::to_string(FRAME_CAP_LIMIT) + ", or off");
  }
  // A frame held for the old cap goes when the new one allows.
  if (frame_timer_armed_) {
    frame_timer_armed_ = false;
    frame_timer_.cancel();
  }
  write_next();
}

// Every message that changes the run: the server's commands and the time control.
void WebsocketSession::steer(std::string_view message) {
  if (role_ == Role::watch) return notify("error", "This page only watches the run: it cannot steer it");
  if (message.starts_with("pace ")) {
    const std::string error = context_.time.apply(message.substr(5));
    if (!error.empty()) notify("error", error);
    return;
  }
  if (message == "end") return take_command(STOP_COMMAND, "Stop");
  if (message.starts_with("spot ")) {
    std::string_view rest = message.substr(5);
    SpotRequest spot{};
    if (!read_int(rest, spot.column) || !read_int(rest, spot.row) || !read_int(rest, spot.temperature) ||
        !rest.empty()) {
      return notify("error", "A spot needs three whole numbers: column, row and temperature");
    }
    const FormedCommand formed = form_spot_command(spot);
    if (!formed.ok()) return notify("error", "Spot not sent: " + formed.error);
    return take_command(formed.text, "Spot at column " + std::to_string(spot.column) + ", row " +
                                         std::to_string(spot.row) + ", " + std::to_string(spot.temperature) + "°");
  }
  notify("error", "The viewer does not know the message \"" + std::string(message.substr(0, 40)) + "\"");
}

// The tab that asked is told "queued" now and "sent" only once the write to the server has
// finished. The pacer holds the session weakly: a tab that closes meanwhile is not kept.
void WebsocketSession::take_command(std::string command, std::string_view what) {
  const std::string shown = command;
  auto done = [weak = weak_from_this(), about = std::string(what) + " ", shown](const error_code& error) {
    const auto self = weak.lock();
    if (!self) return;
    if (!error) return self->notify("info", about + "sent (" + shown + ")");
    self->notify("error", about + "not sent: " + CommandPacer::explain(error));
  };
  const CommandPacer::Submitted result = context_.pacer.submit(std::move(command), std::move(done));
  if (result == CommandPacer::Submitted::queued) {
    notify("info", std::string(what) + " queued (" + shown + ")");
  } else {
    notify("error", std::string(what) + " not sent: " + CommandPacer::explain(result));
  }
}

void WebsocketSession::notify(std::string_view level, const std::string& text) {
  if (!open_ || closing_) return;
  if (notices_.size() >= NOTICE_QUEUE_LIMIT) notices_.pop_front();
  notices_.push_back(std::make_shared<const std::string>("notice " + std::string(level) + " " + text));
  write_next();
}

void WebsocketSession::frame_available() { write_next(); }

void WebsocketSession::deliver_standing(const std::shared_ptr<const std::string>& message) {
  if (!open_ || closing_) return;
  const std::string_view kind = std::string_view(*message).substr(0, message->find(' '));
  const auto same_kind = std::find_if(standing_waiting_.begin(), standing_waiting_.end(), [&](const auto& waiting) {
    return std::string_view(*waiting).substr(0, waiting->find(' ')) == kind;
  });
  if (same_kind != standing_waiting_.end()) {
    *same_kind = message;
  } else {
    standing_waiting_.push_back(message);
  }
  write_next();
}

void WebsocketSession::write_next() {
  if (!open_ || writing_ || closing_) return;
  auto done = [self = shared_from_this()](const error_code& error, std::size_t) {
    self->writing_ = false;
    self->text_in_flight_.reset();
    self->frame_in_flight_.reset();
    if (error) {
      self->open_ = false;
      return report_network_error(error, "writing to the page");
    }
    self->write_next();
  };

  if (!standing_waiting_.empty() || !notices_.empty()) {
    if (!standing_waiting_.empty()) {
      text_in_flight_ = std::move(standing_waiting_.front());
      standing_waiting_.erase(standing_waiting_.begin());
    } else {
      text_in_flight_ = std::move(notices_.front());
      notices_.pop_front();
    }
    writing_ = true;
    ws_.text(true);
    ws_.async_write(boost::asio::buffer(*text_in_flight_), std::move(done));
    return;
  }
  if (!frame_wanted_ || frame_timer_armed_) return;
  // A capped tab skips frames anyway: it is given the newest, not the next in order.
  const bool capped = frame_interval_ != std::chrono::steady_clock::duration{};
  const SharedFrame& latest = capped ? context_.hub.latest() : context_.hub.next_after(last_frame_sent_);
  if (!latest || latest->number <= last_frame_sent_) {
    context_.hub.wait_for_next_frame(shared_from_this());
    return;
  }
  const auto now = std::chrono::steady_clock::now();
  if (capped && now < last_frame_at_ + frame_interval_) return wait_for_frame_due(last_frame_at_ + frame_interval_);

  frame_in_flight_ = latest;
  last_frame_sent_ = latest->number;
  last_frame_at_ = now;
  frame_wanted_ = false;
  const double number = static_cast<double>(latest->number);
  const double rate = context_.hub.frame_rate();
  const double received = static_cast<double>(context_.time.frames_received());
  std::memcpy(header_.data(), &number, sizeof number);
  std::memcpy(header_.data() + sizeof number, &rate, sizeof rate);
  std::memcpy(header_.data() + 2 * sizeof number, &received, sizeof received);
  const std::array<boost::asio::const_buffer, 2> message{boost::asio::buffer(header_),
                                                         boost::asio::buffer(frame_in_flight_->bytes)};
  writing_ = true;
  context_.hub.count_frame_sent();
  ws_.binary(true);
  ws_.async_write(message, std::move(done));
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
