#pragma once
// The pace of the run, one setting for the whole viewer: which frames read from the server
// reach the pages, and how fast the server is let on.
//
// The brake is the connection: the server sends each frame with a blocking send, so a
// viewer that reads no more frames holds the simulation where it is (the server waits in
// its send, outside its timed step). The control works only by how much the link reads:
//   - full speed: the link reads freely and every frame read is shown (pages take the
//     newest, latest frame wins);
//   - a pace of N iterations a second: one frame is let through about every 1/N s and each
//     one is shown; up to IN_ORDER_PACE_LIMIT pages are given every one, in order, beyond
//     it (faster than a display) the newest;
//   - paused: the link stops reading. The frame being read when the pause came still
//     arrives; it is held back, not shown, and so is every later one read while paused.
//     Step shows the oldest held frame, or lets exactly one more in and shows it.
// Frames held back are shown first, in order, when the run goes on.
//
// Commands while the run is held: the command pacer spaces commands by a frame arriving
// after each write. While the link is held no frame would come, so after each command
// written the control lets exactly one more frame in, holds it back and shows it later in
// its turn. The server so runs one iteration per command, enough for its loop to show it
// is not stuck, and the run-ahead grows by one frame per command, up to HELD_LIMIT.
//
// Stop: once "end" is written the link reads freely until the server closes, so the
// server can finish its step; while paused those last frames are dropped, not shown.

#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "viewer/server/server_link.h"

namespace viewer {

// Frames kept back while the run is held: each is a 250,000-byte block.
inline constexpr std::size_t HELD_LIMIT = 64;
inline constexpr std::uint32_t PACE_MAX = 1'000'000;  // iterations per second
inline constexpr std::uint32_t IN_ORDER_PACE_LIMIT = 60;

struct Pace {
  std::uint32_t per_second = 0;  // 0: full speed
  bool paused = false;

  // "full" or the number, then "paused" or "running": the words the page reads.
  std::string text() const;
};

class TimeControl {
 public:
  TimeControl(boost::asio::io_context& io, ServerLink& link);

  // Called with every frame to show, in order.
  std::function<void(const SharedFrame&)> on_show;
  // Called when the pace or the count of held frames changes.
  std::function<void()> on_change;

  void set_speed(std::uint32_t per_second);  // 0: full speed
  void pause();
  void run();
  void step();
  // A page's words: "run", "pause", "step", "speed full" or "speed N". An error text, or empty.
  std::string apply(std::string_view words);

  // From the viewer: every frame the link read, a command written, "end" written.
  void frame_read(const SharedFrame& frame);
  void command_written();
  void end_written();

  const Pace& pace() const { return pace_; }
  std::size_t held() const { return held_.size(); }
  std::uint64_t frames_received() const { return link_.frames_received(); }
  // Whether pages get every shown frame in order rather than the newest: at a pace a
  // 60 Hz display can show, and for steps.
  bool in_order() const { return pace_.paused || (pace_.per_second != 0 && pace_.per_second <= IN_ORDER_PACE_LIMIT); }

 private:
  void apply_to_link();
  void schedule_tick();
  void on_tick();
  void show_due();
  void changed();

  ServerLink& link_;
  boost::asio::steady_timer ticker_;
  Pace pace_;
  std::deque<SharedFrame> held_;
  std::uint64_t to_show_ = 0;         // frames owed to the pages: by steps or by the pace's clock
  std::uint64_t command_frames_ = 0;  // frames let in for commands written, not arrived yet
  std::chrono::steady_clock::time_point epoch_{};
  std::uint64_t released_since_epoch_ = 0;
  bool ticking_ = false;
  bool ending_ = false;
};

}  // namespace viewer
