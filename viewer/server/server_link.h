#pragma once
// The viewer's TCP connection to the server: it connects (retrying while the server is
// not up yet), reads frames as fast as the server sends them or only as many as it is
// allowed to (the time control's brake), and sends commands.
//
// The server sends each frame with a blocking send, so a link that stops reading stops the
// simulation. How far the server runs ahead of the last frame read is bounded by the socket
// buffers between them; the link's own receive buffer is set small, before it connects
// (the window is agreed then), to keep that run-ahead short.
//
// The server blocks on a slow reader, so the read loop does nothing but read: frames are
// read straight into blocks of a FramePool that are handed on without a copy, and a block
// that nobody holds any more is read into again, so a steady stream allocates no frames.
//
// A server that stops sending (it hangs, or its machine does) closes nothing: the link
// tells of a stall when a read has waited STALL_AFTER without a byte, and of the end of it
// when bytes come again. A link that is not reading, because the time control holds it
// back, waits for nothing and so never stalls.

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "viewer/frames/frame_pool.h"

namespace viewer {

// The link's receive buffer. Big enough that reading at full speed costs the server nothing
// (measured with bench/viewer_rate.sh), small enough that a pause holds the server within a
// frame or two of the last one read, where the system's default grows to megabytes.
inline constexpr int RECEIVE_BUFFER_BYTES = 256 * 1024;
// Silence from the server this long, while the link waits for a frame, is a stall. The real
// server sends thousands of frames a second; this is long enough for any hiccup of a loaded
// machine, short enough that a user soon learns the figures on show are no longer live.
inline constexpr std::chrono::seconds STALL_AFTER{3};

class ServerLink {
 public:
  struct Events {
    std::function<void()> connected;
    std::function<void(const SharedFrame&)> frame;
    // The connection is over. `clean` when the server closed it between two frames.
    std::function<void(bool clean, const std::string& reason)> closed;
  };

  ServerLink(boost::asio::io_context& io, std::string host, std::uint16_t port, std::chrono::milliseconds connect_wait);

  void start(Events events);
  // Before start: go on trying to connect past the wait (the page waits for a server that
  // is not up yet); `still_waiting` runs once when the wait has passed.
  void keep_trying(std::function<void()> still_waiting) { still_waiting_ = std::move(still_waiting); }
  // Before start: `changed(true)` runs when the server has stalled, `changed(false)` when
  // bytes come again.
  void watch_for_stalls(std::function<void(bool stalled)> changed) { stall_changed_ = std::move(changed); }
  // Sends one command in one write; `done` runs when the write has finished or failed (never
  // inside the call).
  void send(std::shared_ptr<const std::string> command, std::function<void(boost::system::error_code)> done);
  // Tells the server the viewer is leaving and goes on reading until it closes, so the
  // last command is taken before the connection ends (closing with unread frames would
  // reset it instead).
  void stop_sending();
  // Closes the connection without reporting it as closed.
  void close();

  // Reading control. Until told otherwise the link reads every frame. `read_at_most(0)`
  // stops after the frame being read now (it still arrives); `read_at_most(n)` lets n more
  // arrive, counting the one being read; `read_more(n)` adds n to what may still arrive.
  void read_freely();
  void read_at_most(std::uint64_t frames);
  void read_more(std::uint64_t frames);
  // Frames that will still arrive under the current allowance; nullopt when unlimited.
  std::optional<std::uint64_t> frames_to_come() const { return allowance_; }

  bool connected() const { return connected_; }
  std::uint64_t frames_received() const { return frames_received_; }
  std::string address() const;

 private:
  void resolve_and_connect();
  void retry_or_give_up(const boost::system::error_code& error);
  void connect_to(const boost::asio::ip::tcp::resolver::results_type::iterator& next,
                  const boost::asio::ip::tcp::resolver::results_type& found);
  void on_connected();
  void read_if_allowed();
  void read_next_frame();
  void on_frame_read(const boost::system::error_code& error, std::size_t length);
  void bytes_came();
  void watch_the_read();
  void finish(bool clean, const std::string& reason);

  std::string host_;
  std::uint16_t port_;
  std::chrono::steady_clock::time_point give_up_at_;
  std::chrono::milliseconds connect_wait_;
  std::function<void()> still_waiting_;  // set: never give up connecting
  boost::asio::ip::tcp::resolver resolver_;
  boost::asio::ip::tcp::socket socket_;
  boost::asio::steady_timer retry_timer_;
  boost::asio::steady_timer stall_timer_;
  std::function<void(bool)> stall_changed_;
  std::chrono::steady_clock::time_point last_bytes_at_{};  // or when the read began waiting
  Events events_;
  std::shared_ptr<FramePool> pool_;
  std::unique_ptr<Frame> filling_;  // the block being read into
  std::uint64_t frames_received_ = 0;
  std::optional<std::uint64_t> allowance_;  // frames that may still arrive; empty: no limit
  bool reading_ = false;                    // a frame is being read
  bool delivering_ = false;                 // inside the frame event
  bool connected_ = false;
  bool finished_ = false;
  bool stall_timer_armed_ = false;
  bool stalled_ = false;
};

}  // namespace viewer
