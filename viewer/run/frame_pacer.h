#pragma once
// The pace of the run, one setting for the whole viewer: which frames read from the server
// reach the pages, and how fast the server is let on. The brake is the connection: the
// server sends each frame with a blocking send, so a viewer that reads no more frames holds
// the run where it is (the server waits in its send, outside its timed step). The pacer
// works only by how much its source reads (frame_source.h): the server link, or a recording
// replayed, which may also be moved to any of its frames.

#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <chrono>
#include <cstdint>
#include <deque>
#include <optional>

#include "viewer/frames/frame_pool.h"
#include "viewer/frames/frame_source.h"
#include "viewer/run/pace.h"

namespace viewer {

// Frames kept back while the run is held: each is a 250,000-byte block.
inline constexpr std::size_t HELD_LIMIT = 64;

class FramePacer {
 public:
  // What the pacer tells its owner, on the reading thread.
  class Events {
   public:
    // Every frame to show, in order.
    virtual void frame_shown(const SharedFrame& frame) = 0;
    // The pace, or the count of frames held back, has changed.
    virtual void pace_changed() = 0;

   protected:
    ~Events() = default;
  };

  FramePacer(boost::asio::io_context& io, FrameSource& source, Events& events);

  // Full speed (0): the link reads freely and every frame read is shown; pages take the
  // newest. A pace of N a second: one frame is let through about every 1/N s and each one
  // is shown. Frames held back are shown first, in order, when the run goes on.
  void set_speed(std::uint32_t per_second);
  // The link stops reading. The frame being read when the pause came still arrives; it is
  // held back, not shown, and so is every later one read while paused.
  void pause();
  // A recording shown to its end plays again from its first frame.
  void run();
  // Shows the oldest held frame, or lets exactly one more in and shows it. False for a
  // recording shown to its end: there is no frame to step to.
  bool step();
  // A recording: goes on from its frame `position` (1 for the first), which is shown at once,
  // paused or not; what was held is dropped. False for a live run or a frame it has not.
  bool seek(std::uint64_t position);

  // From the viewer: every frame the source read.
  void frame_read(const SharedFrame& frame);
  // The command pacer waits for a frame after each command written. While the run is held
  // none would come, so each command written lets exactly one more frame in, held back and
  // shown in its turn: the run-ahead grows by one frame a command, up to HELD_LIMIT.
  void command_written();
  // Once "end" is written the link reads freely until the server closes, so the server can
  // finish its step; while paused those last frames are dropped, not shown.
  void end_written();

  const Pace& pace() const { return pace_; }
  std::uint64_t frames_received() const { return source_.frames_received(); }
  // pace.h's rules, for the pace now.
  bool in_order() const { return shown_in_order(pace_); }
  bool paced() const { return shown_paced(pace_); }

 private:
  void apply_to_link();
  void schedule_tick();
  void on_tick();
  void show_due();
  void changed();

  FrameSource& source_;
  Events& events_;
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
