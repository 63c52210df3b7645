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
//     its loop shares; a frame shows that console is not blocking it). While the frame
//     pacer holds the reading back, it lets exactly one frame in after each command
//     written, so this rule holds while paused too (frame_pacer.h).
// Nothing is sent before the first frame either: it shows that the server has set up its
// field and runs its loop.
// Commands are never joined: those that arrive meanwhile wait in order in a queue of at
// most QUEUE_LIMIT, and one more is refused with a message. After "end" nothing more is
// taken.

#include <boost/asio/error.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <chrono>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <string>

#include "viewer/run/server_link.h"

namespace viewer {

inline constexpr std::chrono::milliseconds COMMAND_GAP{50};
inline constexpr std::size_t QUEUE_LIMIT = 16;
// What a command's `Done` is told when the command never went out.
inline const boost::system::error_code COMMAND_DROPPED = boost::asio::error::operation_aborted;
inline const boost::system::error_code COMMAND_NOT_CONNECTED = boost::asio::error::not_connected;

class CommandPacer {
 public:
  // What the pacer tells its owner, on the reading thread.
  class Events {
   public:
    // After each command has been written (no error), or has failed to be.
    virtual void command_sent(const std::string& command, const boost::system::error_code& error) = 0;
    // The last waiting command has been written.
    virtual void commands_done() = 0;

   protected:
    ~Events() = default;
  };

  enum class Submitted { queued, queue_full, stopping, server_gone };
  // How one command went, for whoever submitted it: it runs once, when the write of that
  // command has finished (no error) or failed, or when the command is dropped unwritten
  // (COMMAND_DROPPED: stop_now() put "end" in its place; COMMAND_NOT_CONNECTED: the server
  // went away). It runs on the reading thread, never inside a call to the pacer.
  using Done = std::function<void(const boost::system::error_code& error)>;

  CommandPacer(boost::asio::io_context& io, ServerLink& link, Events& events);

  // `done` is kept only while the command is queued or being written, and runs only if it was queued.
  Submitted submit(std::string command, Done done = {});
  // Drops what waits and sends "end" as soon as the rule allows.
  Submitted stop_now();
  void frame_arrived();
  void server_gone();

  bool idle() const { return waiting_.empty() && !writing_; }
  bool end_taken() const { return end_taken_; }

  static const char* explain(Submitted result);
  // Why a command did not go out, from the error its `Done` was given.
  static std::string explain(const boost::system::error_code& error);

 private:
  struct Waiting {
    std::shared_ptr<const std::string> command;
    Done done;
  };
  void send_when_allowed();
  // Tells each waiting command's submitter that it was dropped, and forgets them.
  void drop_waiting(const boost::system::error_code& why);

  ServerLink& link_;
  Events& events_;
  boost::asio::steady_timer gap_timer_;
  std::deque<Waiting> waiting_;
  std::chrono::steady_clock::time_point last_written_{};
  bool first_frame_seen_ = false;
  bool frame_since_write_ = true;
  bool writing_ = false;
  bool timer_armed_ = false;
  bool end_taken_ = false;
  bool gone_ = false;
};

}  // namespace viewer
