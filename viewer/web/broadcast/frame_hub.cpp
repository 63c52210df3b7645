/*
 * Splits its work between the reading thread and a strand. The reading thread's calls change the
 * rate and state fields directly, then post whatever concerns the watchers, so those fields and
 * the strand's own need no lock in the hub. A frame goes into shown_, whose callback posts it to
 * copies_ only when an earlier look found nothing new. Standing messages are kept on the strand,
 * told to the present watchers and given again by join. Posted tasks hold a plain `this`, so the
 * hub has to outlive what is queued on its strand.
 */
#include "viewer/web/broadcast/frame_hub.h"

#include <algorithm>
#include <boost/asio/post.hpp>

namespace viewer {

namespace asio = boost::asio;

namespace {
constexpr std::chrono::milliseconds RATE_WINDOW{500};

// Compares owners rather than locked pointers, so an entry still matches after its session has
// expired, when lock() would give null for both.
bool same(const std::weak_ptr<HubSubscriber>& a, const std::weak_ptr<HubSubscriber>& b) {
  return !a.owner_before(b) && !b.owner_before(a);
}
}  // namespace

// The callback runs on the reading thread while copies_ belongs to the strand, hence the post; the
// frame is captured by value to last until the task runs.
FrameHub::FrameHub(const asio::any_io_executor& web)
    : strand_(asio::make_strand(web)),
      shown_([this](const SharedFrame& frame) { asio::post(strand_, [this, frame] { copies_.frame_came(frame); }); }),
      copies_(strand_, web, shown_) {}

void FrameHub::publish(const SharedFrame& frame) {
  const auto now = std::chrono::steady_clock::now();
  // The frame is still published below, with the rate of 0 that set_run_held left.
  if (run_held_) {
    // A frame let in by a step or a command says nothing of how fast the server can go.
  } else if (window_first_frame_ == 0) {
    window_start_ = now;
    window_first_frame_ = frame->number;
  } else if (now - window_start_ >= RATE_WINDOW) {
    // Divides by the time really passed, which may exceed the window: frame 100 opening it and
    // frame 160 coming 0.6 s later give 60 / 0.6 = 100 a second.
    const std::chrono::duration<double> span = now - window_start_;
    frame_rate_ = static_cast<double>(frame->number - window_first_frame_) / span.count();
    // The frame that closes one window opens the next, so no interval between frames goes
    // uncounted.
    window_start_ = now;
    window_first_frame_ = frame->number;
  }
  shown_.publish(frame, frame_rate_);
}

void FrameHub::set_in_order(bool in_order, bool paced) { shown_.set_in_order(in_order, paced); }

void FrameHub::note_state(ServerState state) {
  state_ = state;
  if (state == ServerState::ended || state == ServerState::stalled) {
    // No rate while nothing comes; after a stall it is measured afresh, not across the silence.
    frame_rate_ = 0.0;
    // Zero means no window is open, so the next frame published outside a hold starts one.
    window_first_frame_ = 0;
    // Set here because publish would change the shown figure only with the next frame, which may
    // not come.
    shown_.set_server_rate(0.0);
  }
}

void FrameHub::set_state(ServerState state, const std::string& detail) {
  note_state(state);
  auto message = std::make_shared<const std::string>(state_message(state, detail));
  asio::post(strand_, [this, message = std::move(message)] {
    // Without this, join would go on giving newcomers the stall's text instead of the new state.
    stall_.reset();
    state_message_ = message;
    tell_all(state_message_);
  });
}

void FrameHub::set_stalled(const std::string& detail, std::chrono::steady_clock::time_point quiet_since) {
  note_state(ServerState::stalled);
  asio::post(strand_, [this, stall = Stall{detail, quiet_since}] {
    stall_ = stall;
    // stall_ has to be set first, since stall_state_message() reads it unchecked. The cast there
    // cuts to whole seconds: 7.9 s of quiet is told as 7.
    state_message_ = stall_state_message();
    tell_all(state_message_);
  });
}

std::shared_ptr<const std::string> FrameHub::stall_state_message() const {
  const auto quiet =
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - stall_->quiet_since);
  return std::make_shared<const std::string>(stall_message(quiet, stall_->detail));
}

void FrameHub::set_run_held(bool held) {
  // A repeated call with the same value must not throw away the rate measured so far.
  if (held == run_held_) return;
  run_held_ = held;
  // Measured afresh when the run goes on, not across the pause.
  frame_rate_ = 0.0;
  window_first_frame_ = 0;
  shown_.set_server_rate(0.0);
}

void FrameHub::set_pace_message(std::string text) {
  auto message = std::make_shared<const std::string>(std::move(text));
  asio::post(strand_, [this, message = std::move(message)] {
    pace_message_ = message;
    tell_all(pace_message_);
  });
}

void FrameHub::set_recording_message(std::string text) {
  auto message = std::make_shared<const std::string>(std::move(text));
  asio::post(strand_, [this, message = std::move(message)] {
    recording_message_ = message;
    tell_all(recording_message_);
  });
}

void FrameHub::set_standing(std::string text) {
  auto message = std::make_shared<const std::string>(std::move(text));
  asio::post(strand_, [this, message = std::move(message)] {
    const std::string_view kind = message_kind(*message);
    if (kind == viewer_says::STATE.text) {
      // A relayed state is told to later joiners word for word, so no stall of the hub's own may
      // take its place in join.
      stall_.reset();
      state_message_ = message;
    } else if (kind == viewer_says::PACE.text) {
      pace_message_ = message;
    } else if (kind == viewer_says::RECORDING.text) {
      recording_message_ = message;
    } else {
      return;  // no standing message of the page's
    }
    tell_all(message);
  });
}

void FrameHub::notify_all(std::string text) {
  auto message = std::make_shared<const std::string>(std::move(text));
  // Not stored, unlike the standing messages: a watcher that joins later is never told it.
  asio::post(strand_, [this, message = std::move(message)] { tell_all(message); });
}

void FrameHub::shut_all() {
  asio::post(strand_, [this] {
    // Entries stay in the list here; leave() or a later join takes them out.
    for (const Watcher& entry : watchers_) {
      if (const auto watcher = entry.watcher.lock()) watcher->shut();
    }
  });
}

void FrameHub::join(const std::shared_ptr<HubSubscriber>& watcher) {
  // Captured weakly, so a queued join does not keep a closed session alive.
  asio::post(strand_, [this, weak = std::weak_ptr<HubSubscriber>(watcher)] {
    const auto joining = weak.lock();
    if (!joining) return;
    // Entries of sessions that ended without leaving go here at the latest.
    std::erase_if(watchers_, [](const Watcher& entry) { return entry.watcher.expired(); });
    // Listing the watcher and giving it the standing messages is one strand task, so no tell_all
    // can fall between and be missed.
    watchers_.push_back({weak});
    // Before any state is set (set_state posts each one here), the hub's first.
    if (!state_message_)
      state_message_ = std::make_shared<const std::string>(state_message(ServerState::connecting, ""));
    if (recording_message_) joining->deliver_standing(recording_message_);
    // A stall's time as it is by now, not when the stall began.
    joining->deliver_standing(stall_ ? stall_state_message() : state_message_);
    if (pace_message_) joining->deliver_standing(pace_message_);
  });
}

void FrameHub::leave(const std::weak_ptr<HubSubscriber>& watcher) {
  asio::post(strand_, [this, watcher] {
    std::erase_if(watchers_,
                  [&](const Watcher& entry) { return entry.watcher.expired() || same(entry.watcher, watcher); });
    copies_.forget(watcher);
  });
}

void FrameHub::tell_all(const std::shared_ptr<const std::string>& message) {
  for (const Watcher& entry : watchers_) {
    if (const auto watcher = entry.watcher.lock()) watcher->deliver_standing(message);
  }
}

}  // namespace viewer
