#pragma once
// Sends the server its commands one at a time, spaced so that two never reach it together.
//
// The server takes whatever one receive delivers as one command: two commands waiting
// side by side in its socket would be read as one, and only the first would count. So the
// pacer has at most one command in flight and sends the next only when
//   - the write of the one before has finished,
//   - COMMAND_GAP has passed since then (the server's receiver is back in its receive
//     within microseconds of handling a command; the gap leaves it far more than that), and
//   - a frame has arrived since then (the server prints each command on the console that
//     its loop shares; a frame shows that console is not blocking it). While the time
//     control holds the reading back, it lets exactly one frame in after each command
//     written, so this rule holds while paused too (time_control.h).
// Nothing is sent before the first frame: the server sets up its field after it starts
// listening for commands, and a spot painted before that would be wiped.
// Commands are never joined: those that arrive meanwhile wait in order in a queue of at
// most QUEUE_LIMIT, and one more is refused with a message. After "end" nothing more is
// taken.

#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <chrono>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <string>

#include "viewer/server_link.h"

namespace viewer {

inline constexpr std::chrono::milliseconds COMMAND_GAP{50};
inline constexpr std::size_t QUEUE_LIMIT = 16;

class CommandPacer {
 public:
  enum class Submitted { queued, queue_full, stopping, server_gone };

  CommandPacer(boost::asio::io_context& io, ServerLink& link);

  Submitted submit(std::string command);
  // Drops what waits and sends "end" as soon as the rule allows.
  Submitted stop_now();
  void frame_arrived();
  void server_gone();

  bool idle() const { return waiting_.empty() && !writing_; }
  bool end_taken() const { return end_taken_; }

  // After each command has been written (or has failed to be).
  std::function<void(const std::string& command, const boost::system::error_code& error)> on_sent;
  // When the last waiting command has been written.
  std::function<void()> on_idle;

  static const char* explain(Submitted result);

 private:
  void send_when_allowed();

  ServerLink& link_;
  boost::asio::steady_timer gap_timer_;
  std::deque<std::shared_ptr<const std::string>> waiting_;
  std::chrono::steady_clock::time_point last_written_{};
  bool first_frame_seen_ = false;
  bool frame_since_write_ = true;
  bool writing_ = false;
  bool timer_armed_ = false;
  bool end_taken_ = false;
  bool gone_ = false;
};

}  // namespace viewer
