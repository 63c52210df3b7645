#include "viewer/web/broadcast/published_frames.h"

#include <utility>

namespace viewer {

void PublishedFrames::publish(const SharedFrame& frame, double server_rate) {
  SharedFrame replaced;  // let go of outside the lock: its block may go back to the pool
  SharedFrame dropped;
  std::deque<SharedFrame> before_the_move;
  bool tell = false;
  {
    const std::lock_guard<std::mutex> held(lock_);
    replaced = std::exchange(latest_, frame);
    if (kept_) {
      // A frame that does not follow the last one kept (a recording moved to another frame, or
      // played again from its first) starts the kept frames afresh: a tab behind is given what
      // follows the move, not the frames from before it.
      if (!recent_.empty() && frame->iteration != recent_.back()->iteration + 1) before_the_move.swap(recent_);
      recent_.push_back(frame);
      if (recent_.size() > IN_ORDER_KEPT) {
        dropped = std::move(recent_.front());
        recent_.pop_front();
      }
    }
    figures_.server_rate = server_rate;
    tell = std::exchange(tell_at_next_frame_, false);
  }
  if (tell) on_frame_(frame);
}

void PublishedFrames::set_in_order(bool in_order, bool kept) {
  std::deque<SharedFrame> dropped;  // let go of outside the lock
  const std::lock_guard<std::mutex> held(lock_);
  in_order_ = in_order;
  kept_ = kept || in_order;
  if (!kept_) dropped.swap(recent_);
}

void PublishedFrames::set_server_rate(double server_rate) {
  const std::lock_guard<std::mutex> held(lock_);
  figures_.server_rate = server_rate;
}

void PublishedFrames::set_frames_read(std::uint64_t frames) {
  const std::lock_guard<std::mutex> held(lock_);
  figures_.frames_read = frames;
}

SharedFrame PublishedFrames::newest_after(std::uint64_t after) {
  const std::lock_guard<std::mutex> held(lock_);
  return newest_after_locked(after);
}

SharedFrame PublishedFrames::next_after(std::uint64_t after) {
  const std::lock_guard<std::mutex> held(lock_);
  for (const SharedFrame& frame : recent_) {
    if (frame->number > after) return frame;
  }
  return newest_after_locked(after);
}

SharedFrame PublishedFrames::newest_after_locked(std::uint64_t after) {
  if (latest_ && latest_->number > after) return latest_;
  tell_at_next_frame_ = true;
  return nullptr;
}

bool PublishedFrames::in_order() const {
  const std::lock_guard<std::mutex> held(lock_);
  return in_order_;
}

bool PublishedFrames::kept() const {
  const std::lock_guard<std::mutex> held(lock_);
  return kept_;
}

PublishedFrames::Figures PublishedFrames::figures() const {
  const std::lock_guard<std::mutex> held(lock_);
  return figures_;
}

}  // namespace viewer
