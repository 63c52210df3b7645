#pragma once
// The viewer's TCP connection to the server: it connects, retrying while the server is not
// up yet, reads frames (all of them, or as many as it is allowed), and sends commands. The
// server blocks on a slow reader, so the read loop does nothing but read. Its frames, and
// the connection's end, are told as every frame source tells them (frame_source.h); what
// only a connection has to tell goes to its own Events.

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "viewer/frames/frame_pool.h"
#include "viewer/frames/frame_source.h"

namespace viewer {

// The link's receive buffer, set before connecting (the window is agreed then). Big enough
// that reading at full speed costs the server nothing (measured with bench/viewer_rate.sh),
// small enough that a pause holds the server within a frame or two of the last one read,
// where the system's default grows to megabytes.
inline constexpr int RECEIVE_BUFFER_BYTES = 256 * 1024;
// Silence from the server this long, while the link waits for a frame, is a stall. The real
// server sends thousands of frames a second; this is long enough for any hiccup of a loaded
// machine, short enough that a user soon learns the figures on show are no longer live. A
// server that stops sending closes nothing; a link that is not reading waits for nothing
// and so never stalls.
inline constexpr std::chrono::seconds STALL_AFTER{3};

class ServerLink : public FrameSource {
 public:
  // What the connection tells its owner beside the frames, on the reading thread. The
  // connection is over when the frames end (the server closed it between two frames) or fail.
  class Events {
   public:
    // The TCP connection is made. Frames may still not come: a server busy with another
    // client completes the connection in its backlog and sends nothing.
    virtual void server_reached() = 0;
    // A read has waited STALL_AFTER without a byte (true), or bytes came again (false).
    virtual void stall_changed(bool stalled) = 0;
    // After keep_trying() only: the connect wait has passed, and the link goes on trying.
    virtual void still_connecting() = 0;

   protected:
    ~Events() = default;
  };

  ServerLink(boost::asio::io_context& io, std::string host, std::uint16_t port, std::chrono::milliseconds connect_wait,
             FrameSource::Events& frames, Events& events);

  void start();
  // Before start: go on trying to connect past the wait (the page waits for a server that
  // is not up yet).
  void keep_trying() { keep_trying_ = true; }
  // Sends one command in one write; `done` runs when the write has finished or failed (never
  // inside the call).
  void send(std::shared_ptr<const std::string> command, std::function<void(boost::system::error_code)> done);
  // Tells the server the viewer is leaving and goes on reading until it closes, so the
  // last command is taken before the connection ends (closing with unread frames would
  // reset it instead).
  void stop_sending();
  // Closes the connection without reporting it as closed.
  void close();

  // Until told otherwise (FrameSource's reading control) the link reads every frame.

  bool connected() const { return connected_; }
  std::uint64_t frames_received() const override { return frames_received_; }
  // HOST:PORT as messages name it (address_text.h).
  std::string address() const;

 private:
  void resolve_and_connect();
  void retry_or_give_up(const boost::system::error_code& error);
  void connect_to(const boost::asio::ip::tcp::resolver::results_type::iterator& next,
                  const boost::asio::ip::tcp::resolver::results_type& found);
  void on_connected();
  void read_if_allowed() override;
  bool reading_a_frame() const override { return reading_; }
  void read_next_frame();
  void on_frame_read(const boost::system::error_code& error, std::size_t length);
  void bytes_came();
  void watch_the_read();
  void fail(const std::string& reason);

  std::string host_;
  std::uint16_t port_;
  std::chrono::steady_clock::time_point give_up_at_;
  std::chrono::milliseconds connect_wait_;
  Events& events_;
  bool keep_trying_ = false;
  boost::asio::ip::tcp::resolver resolver_;
  boost::asio::ip::tcp::socket socket_;
  boost::asio::steady_timer retry_timer_;
  boost::asio::steady_timer stall_timer_;
  std::chrono::steady_clock::time_point last_bytes_at_{};  // or when the read began waiting
  std::shared_ptr<FramePool> pool_;
  std::unique_ptr<FrameBlock> filling_;  // the block being read into
  std::uint64_t frames_received_ = 0;
  bool reading_ = false;  // a frame is being read
  bool connected_ = false;
  bool finished_ = false;
  bool stall_timer_armed_ = false;
  bool stalled_ = false;
};

}  // namespace viewer
