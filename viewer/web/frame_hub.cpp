#include "viewer/web/frame_hub.h"

#include <algorithm>

namespace viewer {

namespace {
constexpr std::chrono::milliseconds RATE_WINDOW{500};
// Frames kept for pages while frames go in order (paces up to 60 a second, which a page
// drawing at 60 Hz keeps up with): a page that stalls for up to about a second at 30 a
// second still gets them all.
constexpr std::size_t RECENT_LIMIT = 32;

template <typename Visit>
void for_each_live(std::vector<std::weak_ptr<FrameWatcher>>& watchers, Visit visit) {
  std::erase_if(watchers, [](const std::weak_ptr<FrameWatcher>& watcher) { return watcher.expired(); });
  // A copy: a watcher may leave or join while it is being told.
  const auto snapshot = watchers;
  for (const auto& weak : snapshot) {
    if (auto watcher = weak.lock()) visit(*watcher);
  }
}
}  // namespace

void FrameHub::publish(const SharedFrame& frame) {
  latest_ = frame;
  if (in_order_) {
    recent_.push_back(frame);
    if (recent_.size() > RECENT_LIMIT) recent_.pop_front();
  }

  const auto now = std::chrono::steady_clock::now();
  if (run_held_) {
    // A frame let in by a step or a command says nothing of how fast the server can go.
  } else if (window_first_frame_ == 0) {
    window_start_ = now;
    window_first_frame_ = frame->number;
  } else if (now - window_start_ >= RATE_WINDOW) {
    const std::chrono::duration<double> span = now - window_start_;
    frame_rate_ = static_cast<double>(frame->number - window_first_frame_) / span.count();
    window_start_ = now;
    window_first_frame_ = frame->number;
  }

  if (waiting_.empty()) return;
  // Swapped out first: a woken watcher that takes the frame may ask to wait again.
  waking_.swap(waiting_);
  for (const auto& weak : waking_) {
    if (auto watcher = weak.lock()) watcher->frame_available();
  }
  waking_.clear();
}

const SharedFrame& FrameHub::next_after(std::uint64_t number) const {
  for (const SharedFrame& frame : recent_) {
    if (frame->number > number) return frame;
  }
  return latest_;
}

void FrameHub::set_in_order(bool in_order) {
  in_order_ = in_order;
  if (!in_order_) recent_.clear();
}

void FrameHub::set_pace_message(std::string text) {
  pace_message_ = std::make_shared<const std::string>(std::move(text));
  for_each_live(watchers_, [&](FrameWatcher& watcher) { watcher.deliver_standing(pace_message_); });
}

std::chrono::seconds FrameHub::quiet_for() const {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - quiet_since_);
}

void FrameHub::set_run_held(bool held) {
  if (held == run_held_) return;
  run_held_ = held;
  // Measured afresh when the run goes on, not across the pause.
  frame_rate_ = 0.0;
  window_first_frame_ = 0;
}

void FrameHub::set_recording_message(std::string text) {
  recording_message_ = std::make_shared<const std::string>(std::move(text));
  for_each_live(watchers_, [&](FrameWatcher& watcher) { watcher.deliver_standing(recording_message_); });
}

void FrameHub::set_state(ServerState state, const std::string& detail) {
  state_ = state;
  if (state == ServerState::ended || state == ServerState::stalled) {
    // No rate while nothing comes; after a stall it is measured afresh, not across the silence.
    frame_rate_ = 0.0;
    window_first_frame_ = 0;
  }
  state_message_ = std::make_shared<const std::string>(
      state == ServerState::stalled ? stall_message(quiet_for(), detail) : state_message(state, detail));
  for_each_live(watchers_, [&](FrameWatcher& watcher) { watcher.deliver_standing(state_message_); });
}

void FrameHub::set_stalled(const std::string& detail, std::chrono::steady_clock::time_point quiet_since) {
  stall_detail_ = detail;
  quiet_since_ = quiet_since;
  set_state(ServerState::stalled, detail);
}

void FrameHub::join(const std::shared_ptr<FrameWatcher>& watcher) {
  // Entries of sessions that ended without leaving (a failed accept) go here at the latest.
  std::erase_if(watchers_, [](const std::weak_ptr<FrameWatcher>& weak) { return weak.expired(); });
  watchers_.push_back(watcher);
  if (!state_message_) state_message_ = std::make_shared<const std::string>(state_message(state_, ""));
  if (recording_message_) watcher->deliver_standing(recording_message_);
  if (state_ == ServerState::stalled) {
    // How long the server has been quiet by now, not when the stall began.
    watcher->deliver_standing(std::make_shared<const std::string>(stall_message(quiet_for(), stall_detail_)));
  } else {
    watcher->deliver_standing(state_message_);
  }
  if (pace_message_) watcher->deliver_standing(pace_message_);
}

void FrameHub::wait_for_next_frame(const std::shared_ptr<FrameWatcher>& watcher) {
  const bool already = std::any_of(waiting_.begin(), waiting_.end(),
                                   [&](const std::weak_ptr<FrameWatcher>& weak) { return weak.lock() == watcher; });
  if (!already) waiting_.push_back(watcher);
}

void FrameHub::leave(const FrameWatcher& watcher) {
  auto gone = [&](const std::weak_ptr<FrameWatcher>& weak) {
    const auto held = weak.lock();
    return !held || held.get() == &watcher;
  };
  std::erase_if(watchers_, gone);
  std::erase_if(waiting_, gone);
}

void FrameHub::shut_all() {
  for_each_live(watchers_, [](FrameWatcher& watcher) { watcher.shut(); });
}

}  // namespace viewer
