#pragma once
// One page's WebSocket, as a transport, on a strand of its own among the web threads: one
// write in flight at a time, and in this order the texts waiting (texts_waiting.h: the newest
// standing message of each kind, then notices), then a frame. A frame goes only when the page has asked for one;
// the session then asks the hub, which gives it the frame it is to have (latest frame wins, and
// tabs that ask together share one), and writes it from the shared bytes: a page draws at its
// display rate, and a hidden or slow tab asks for nothing. The session holds at most the frame
// being written and the one given to go next. What the page's messages do is page_requests.h's;
// what they say, page_protocol.h's.

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/websocket/stream.hpp>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "viewer/web/access/http_answers.h"
#include "viewer/web/protocol/page_protocol.h"
#include "viewer/web/transport/bounded_read_stream.h"
#include "viewer/web/transport/page_context.h"
#include "viewer/web/transport/page_requests.h"
#include "viewer/web/transport/page_session.h"
#include "viewer/web/transport/texts_waiting.h"

namespace viewer {

class WebsocketSession : public HubSubscriber,
                         public PageSession,
                         public std::enable_shared_from_this<WebsocketSession> {
 public:
  // `stream`'s executor is the session's strand. `already_read`: what the page sent after its
  // upgrade request, read with it.
  WebsocketSession(PageStream&& stream, std::string already_read, PageContext& context, Role role);
  void run(const HttpRequest& upgrade);

  // On the session's strand, from the page's messages.
  // The page has drawn a frame and wants the next.
  void want_frame() override;
  // At most `per_second` frames a second to this page (0: no cap). A capped page is held to
  // one frame each 1/N s by a timer of its own, and then sent the newest: a tab far away, or
  // one that only watches, need not be sent a frame for every redraw. The cap is this tab's
  // alone: the hub's shared copies come once a display interval whatever it is, and a tab capped
  // above the display's rate is given, between them, frames of its own, plain (frame_chooser.h).
  // The cap it has already changes nothing.
  void cap_frames(int per_second) override;
  // Deflated frames from now on, or plain ones.
  void choose_frame_form(FrameEncoding encoding) override;

  // From any thread.
  // A notice for this page alone. Past NOTICE_QUEUE_LIMIT waiting the oldest go: a page that
  // does not read is not kept in memory for ever (texts_waiting.h).
  void notify(NoticeLevel level, std::string_view text) override;
  // A message of the viewer's for this page alone (an answer to it), queued as notices are.
  void tell(std::string message) override;
  void frame_given(FrameToSend frame) override;
  void deliver_standing(const std::shared_ptr<const std::string>& message) override;
  void shut() override;

 private:
  void read_message();
  void stop_reading();
  void take_text(std::shared_ptr<const std::string> message, bool standing);
  void write_next();
  void write_text(std::shared_ptr<const std::string> message);
  void write_frame(FrameToSend frame);
  void written(const boost::system::error_code& error);
  void wait_for_frame_due(std::chrono::steady_clock::time_point due);

  const boost::asio::any_io_executor strand_;  // the stream's, where everything of the session runs
  // Without permessage-deflate's code (false): frames come deflated by the hub, once for all.
  boost::beast::websocket::stream<BoundedReadStream, false> ws_;
  boost::beast::flat_buffer incoming_;  // never more than the longest message a page sends
  PageContext& context_;
  PageRequests requests_;
  TextsWaiting texts_;
  std::shared_ptr<const std::string> text_in_flight_;
  std::optional<FrameToSend> frame_next_;  // given by the hub, not yet being written
  FrameToSend frame_in_flight_;
  FrameHeaderBytes header_{};
  std::uint64_t last_frame_sent_ = 0;
  // The frame cap: zero for none, else the time from one frame due to the next.
  int frame_cap_ = 0;
  bool beyond_display_cap() const { return frame_cap_ > static_cast<int>(DISPLAY_RATE); }
  std::chrono::steady_clock::duration frame_interval_{};
  std::chrono::steady_clock::time_point next_frame_due_{};
  std::chrono::steady_clock::time_point last_frame_at_{};
  boost::asio::steady_timer frame_timer_;
  bool frame_timer_armed_ = false;
  bool deflated_ = false;
  bool open_ = false;
  bool writing_ = false;
  bool frame_wanted_ = false;
  bool asking_ = false;  // the hub has been asked for a frame and has not given it yet
  bool closing_ = false;
};

}  // namespace viewer
