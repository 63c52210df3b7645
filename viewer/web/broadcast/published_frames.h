#pragma once
// The frames the reading thread hands to the pages, under one lock that either side holds
// only to copy a pointer or two: the newest frame shown and, while frames go at a set pace,
// the last few. So the thread that reads the server never waits on a tab, however many there
// are: what the tabs are sent, and when, is decided on the web threads (frame_chooser.h).
//
// A page side that finds nothing new asks, in the same locked look, to be told of the next
// frame; the reading thread then calls `on_frame` with it once, and only then. At full speed,
// where there is always a newer frame, it tells no one anything.

#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>

#include "viewer/frames/frame_pool.h"

namespace viewer {

// Frames kept for pages while frames go at a set pace: a page that stalls for up to about a
// second at 30 a second still gets them all, and a script taking a pace of 1000 a second
// (which only it follows: the display tabs take the newest) may fall 32 ms behind and catch up.
inline constexpr std::size_t IN_ORDER_KEPT = 32;

class PublishedFrames {
 public:
  // `on_frame` runs on the reading thread, outside the lock, with the first frame published
  // after a look found nothing new.
  explicit PublishedFrames(std::function<void(const SharedFrame&)> on_frame) : on_frame_(std::move(on_frame)) {}

  // The reading thread's side.
  void publish(const SharedFrame& frame, double server_rate);
  // `in_order`: pages are given each frame in turn (paces a display keeps up with); `kept`:
  // the last few are kept for the pages that ask for them in turn (any set pace).
  void set_in_order(bool in_order, bool kept);
  void set_server_rate(double server_rate);
  void set_frames_read(std::uint64_t frames);

  // The pages' side. Each returns null, and asks to be told of the next frame, when there is
  // no frame newer than `after`.
  SharedFrame newest_after(std::uint64_t after);
  // The first frame kept after `after`; when none are kept, or past those kept, the newest.
  SharedFrame next_after(std::uint64_t after);
  bool in_order() const;
  bool kept() const;

  struct Figures {
    double server_rate = 0;         // frames a second; 0 until measured, or while none come
    std::uint64_t frames_read = 0;  // frames the viewer has read from the server
  };
  Figures figures() const;

 private:
  SharedFrame newest_after_locked(std::uint64_t after);

  std::function<void(const SharedFrame&)> on_frame_;
  mutable std::mutex lock_;
  SharedFrame latest_;
  std::deque<SharedFrame> recent_;  // while kept: the last few frames published
  bool in_order_ = false;
  bool kept_ = false;
  bool tell_at_next_frame_ = false;
  Figures figures_;
};

}  // namespace viewer
