/*
 * Three queues under one lock, filled by the put calls and emptied by take(), which prefers
 * standing messages, then answers, then frames. Each put wakes the taker after letting go of the
 * lock. Closing refuses new items but leaves the waiting ones to be taken.
 */
#include "viewer/web/bus/bus_outbox.h"

#include <algorithm>

namespace viewer {

void BusOutbox::put_frame(Frame frame) {
  Frame dropped;  // let go of outside the lock: its block may go back to the pool
  {
    const std::lock_guard<std::mutex> held(lock_);
    if (closed_) return;
    // With eight waiting, a ninth pushes out the first and is counted as one drop.
    if (frames_.size() == BUS_FRAMES_WAITING) {
      dropped = std::move(frames_.front());
      frames_.pop_front();
      ++frames_dropped_;
    }
    frames_.push_back(std::move(frame));
  }
  came_.notify_one();
}

void BusOutbox::put_standing(std::string subject, std::shared_ptr<const std::string> text) {
  {
    const std::lock_guard<std::mutex> held(lock_);
    if (closed_) return;
    const auto waiting =
        std::find_if(standing_.begin(), standing_.end(), [&](const Text& kept) { return kept.subject == subject; });
    if (waiting != standing_.end()) {
      // The new text takes over the old one's place in the line, so frequent changes do not send a
      // subject to the back.
      waiting->text = std::move(text);
    } else {
      standing_.push_back({std::move(subject), std::move(text)});
    }
  }
  came_.notify_one();
}

void BusOutbox::put_answer(std::string subject, std::string text) {
  {
    const std::lock_guard<std::mutex> held(lock_);
    if (closed_) return;
    // The oldest answer goes without being counted; frames_dropped() covers frames alone.
    if (answers_.size() == BUS_ANSWERS_WAITING) answers_.pop_front();
    answers_.push_back({std::move(subject), std::make_shared<const std::string>(std::move(text))});
  }
  came_.notify_one();
}

void BusOutbox::close() {
  {
    const std::lock_guard<std::mutex> held(lock_);
    closed_ = true;
  }
  // Wakes a taker waiting on empty queues, which would otherwise never see the close.
  came_.notify_all();
}

std::optional<BusOutbox::Item> BusOutbox::take() {
  std::unique_lock<std::mutex> held(lock_);
  came_.wait(held, [this] { return closed_ || !standing_.empty() || !answers_.empty() || !frames_.empty(); });
  if (!standing_.empty()) {
    Text text = std::move(standing_.front());
    standing_.erase(standing_.begin());
    return text;
  }
  if (!answers_.empty()) {
    Text text = std::move(answers_.front());
    answers_.pop_front();
    return text;
  }
  if (!frames_.empty()) {
    Frame frame = std::move(frames_.front());
    frames_.pop_front();
    return frame;
  }
  // Reached only when closed with all three queues empty, as the wait ends for no other reason.
  return std::nullopt;
}

std::uint64_t BusOutbox::frames_dropped() const {
  const std::lock_guard<std::mutex> held(lock_);
  return frames_dropped_;
}

}  // namespace viewer
