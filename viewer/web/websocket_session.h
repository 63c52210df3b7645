#pragma once
// One page's WebSocket. Frames go out only when the page asks ("ready", sent after it has
// drawn one), and then the newest frame there is: a page draws at its display rate, a
// hidden or slow tab asks for nothing, and no frame ever queues up behind another.
// One write is in flight at a time. The newest standing message of each kind (state, pace)
// not yet written waits aside and goes first (a page must never miss that the server has
// ended); notices wait in a short queue after them, and both go ahead of the next frame.
//
// A page may also cap the frames it is sent ("cap N"): a tab far away, or one that only
// watches, need not be sent a frame for every redraw. A capped session holds the next frame
// until 1/N s after the last one went (a timer of its own), and then sends the newest.
//
// Page to viewer, text: "ready" | "cap N" (at most N frames a second, 1..1000) | "cap off" |
// "spot COLUMN ROW TEMPERATURE" | "end" | "pace WORDS" (run, pause, step, speed N, speed
// full). "ready" and "cap" concern only this tab, from any page; the rest steer the run and
// go through steer(), which refuses them from a watch-only page.
// Viewer to page, text: "role steer|watch" (the first message: what this page may do) |
// "state NAME DETAIL" | "notice info|error TEXT" |
// "pace SPEED paused|running RECEIVED" (SPEED "full" or iterations per second).
// NAME is connecting, running, stalled (the server has sent nothing for STALL_AFTER while
// the viewer waited for a frame; running again when bytes come), stopping or ended.
// A spot or "end" is answered "... queued (COMMAND)" when the pacer takes it, then
// "... sent (COMMAND)" once it has been written to the server, or an error notice if it
// was refused or never went out; only the tab that sent it is told.
// Viewer to page, binary: FRAME_HEADER_BYTES of header (frame number, the server's frames
// per second and the frames the viewer has read, each a little-endian IEEE double), then
// the frame's bytes as the server sent them. Messages are compressed (permessage-deflate)
// when the browser offers it, as browsers do: a frame shrinks to a small part of its size.

#include <array>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/websocket/stream.hpp>
#include <chrono>
#include <deque>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "viewer/web/bounded_read_stream.h"
#include "viewer/web/page_access.h"
#include "viewer/web/page_context.h"
#include "viewer/web/page_routes.h"

namespace viewer {

inline constexpr std::size_t FRAME_HEADER_BYTES = 24;

class WebsocketSession : public FrameWatcher, public std::enable_shared_from_this<WebsocketSession> {
 public:
  WebsocketSession(boost::asio::ip::tcp::socket&& socket, PageContext& context, Role role);
  void run(const HttpRequest& upgrade);

  void frame_available() override;
  void deliver_standing(const std::shared_ptr<const std::string>& message) override;
  void shut() override;

 private:
  void read_message();
  void stop_reading();
  void handle_message(std::string_view message);
  void set_frame_cap(std::string_view words);
  void steer(std::string_view message);
  void take_command(std::string command, std::string_view what);
  void notify(std::string_view level, const std::string& text);
  void write_next();
  void wait_for_frame_due(std::chrono::steady_clock::time_point due);

  boost::beast::websocket::stream<BoundedReadStream> ws_;
  boost::beast::flat_buffer incoming_;  // never more than the longest message a page sends
  PageContext& context_;
  Role role_;
  std::vector<std::shared_ptr<const std::string>> standing_waiting_;  // one of each kind at most
  std::deque<std::shared_ptr<const std::string>> notices_;
  std::shared_ptr<const std::string> text_in_flight_;
  SharedFrame frame_in_flight_;
  std::array<unsigned char, FRAME_HEADER_BYTES> header_{};
  std::uint64_t last_frame_sent_ = 0;
  // The frame cap: zero for none, else the least time from one frame written to the next.
  std::chrono::steady_clock::duration frame_interval_{};
  std::chrono::steady_clock::time_point last_frame_at_{};
  boost::asio::steady_timer frame_timer_;
  bool frame_timer_armed_ = false;
  bool open_ = false;
  bool writing_ = false;
  bool frame_wanted_ = false;
  bool closing_ = false;
};

}  // namespace viewer
