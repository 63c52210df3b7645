#include "viewer/web/frame_editions.h"

#include <algorithm>
#include <boost/asio/post.hpp>

#include "viewer/server/frame_pacer.h"
#include "viewer/web/page_protocol.h"

namespace viewer {

namespace asio = boost::asio;
using boost::system::error_code;

struct FrameEditions::Edition {
  explicit Edition(SharedFrame shown) : frame(std::move(shown)) {}

  const SharedFrame frame;
  // Once deflated: the bytes, or null where deflating made them no shorter.
  std::shared_ptr<const std::vector<std::uint8_t>> deflated;
  bool deflate_done = false;
  bool deflating = false;
  std::vector<std::weak_ptr<FrameWatcher>> waiting_for_deflate;
};

namespace {
bool same(const std::weak_ptr<FrameWatcher>& a, const std::weak_ptr<FrameWatcher>& b) {
  return !a.owner_before(b) && !b.owner_before(a);
}
}  // namespace

FrameEditions::FrameEditions(const Strand& strand, asio::any_io_executor web, ShownFrames& shown)
    : strand_(strand), web_(std::move(web)), shown_(shown), next_edition_timer_(strand) {}

void FrameEditions::ask(const std::weak_ptr<FrameWatcher>& watcher, const FrameAsk& ask) {
  const std::shared_ptr<FrameWatcher> asking = watcher.lock();
  if (!asking) return;
  asked_since_tick_ = true;
  deflated_asked_since_tick_ = deflated_asked_since_tick_ || ask.deflated;
  if (const std::shared_ptr<Edition> edition = choose(ask)) {
    give(asking, edition, ask.deflated);
  } else {
    waiting_.push_back({watcher, ask});
  }
  keep_ticking();
}

// Null when the tab must wait: for the end of the display interval (the timer is set), or
// for a frame newer than any it could be given (the reading thread will tell).
std::shared_ptr<FrameEditions::Edition> FrameEditions::choose(const FrameAsk& ask) {
  if (!ask.newest && shown_.in_order()) {
    const SharedFrame next = shown_.next_after(ask.shown);
    return next ? edition_of(next) : nullptr;
  }
  const std::uint64_t newest = editions_.empty() ? 0 : editions_.back()->frame->number;
  // A frame newer than the newest edition and than the tab's own, if any.
  const SharedFrame latest = shown_.newest_after(std::max(newest, ask.shown));
  if (latest) {
    if (const std::shared_ptr<Edition> made = edition_if_due(latest)) return made;
  }
  if (newest > ask.shown) return editions_.back();
  return nullptr;
}

// A new edition of `frame` if the display interval is over, else null.
std::shared_ptr<FrameEditions::Edition> FrameEditions::edition_if_due(const SharedFrame& frame) {
  const Clock::time_point now = Clock::now();
  if (now < next_edition_at_) return nullptr;
  // The next interval starts where this one ends, not where it was asked for: tabs drawing at
  // the display's rate are not made to skip a frame now and then by a grid that drifts.
  next_edition_at_ = now - next_edition_at_ < interval() ? next_edition_at_ + interval() : now + interval();
  return edition_of(frame);
}

std::shared_ptr<FrameEditions::Edition> FrameEditions::edition_of(const SharedFrame& frame) {
  const auto later = std::find_if(editions_.begin(), editions_.end(), [&](const std::shared_ptr<Edition>& edition) {
    return edition->frame->number >= frame->number;
  });
  if (later != editions_.end() && (*later)->frame->number == frame->number) return *later;
  const std::shared_ptr<Edition> made = *editions_.insert(later, std::make_shared<Edition>(frame));
  // At full speed only the newest is given again; in order, as many as the frames kept.
  const std::size_t keep = shown_.in_order() ? IN_ORDER_KEPT : 1;
  while (editions_.size() > keep) editions_.pop_front();
  return made;
}

void FrameEditions::give(const std::shared_ptr<FrameWatcher>& watcher, const std::shared_ptr<Edition>& edition,
                         bool deflated) {
  if (deflated && !edition->deflate_done) {
    edition->waiting_for_deflate.push_back(watcher);
    return deflate(edition);
  }
  FrameToSend frame{edition->frame->number, nullptr, nullptr};
  if (deflated && edition->deflated) {
    frame.deflated = edition->deflated;
  } else {
    frame.plain = edition->frame;
  }
  watcher->frame_given(std::move(frame));
}

// On a web thread of its own, once: the tabs that ask meanwhile wait with the first.
void FrameEditions::deflate(const std::shared_ptr<Edition>& edition) {
  if (edition->deflating) return;
  edition->deflating = true;
  asio::post(web_, [this, edition, frame = edition->frame] {
    std::vector<std::uint8_t> bytes = deflated_frame(frame->bytes);
    asio::post(strand_, [this, edition, bytes = std::move(bytes)]() mutable {
      if (!bytes.empty()) {
        edition->deflated = std::make_shared<const std::vector<std::uint8_t>>(std::move(bytes));
        ++frames_deflated_;
      }
      edition->deflating = false;
      edition->deflate_done = true;
      const std::vector<std::weak_ptr<FrameWatcher>> waiting = std::move(edition->waiting_for_deflate);
      for (const std::weak_ptr<FrameWatcher>& weak : waiting) {
        if (const std::shared_ptr<FrameWatcher> watcher = weak.lock()) give(watcher, edition, true);
      }
    });
  });
}

void FrameEditions::frame_came(const SharedFrame& frame) {
  const bool newer = editions_.empty() || frame->number > editions_.back()->frame->number;
  if (newer && !shown_.in_order()) edition_if_due(frame);
  ask_waiting_again();
}

void FrameEditions::ask_waiting_again() {
  std::vector<Waiting> again;
  again.swap(waiting_);
  for (const Waiting& waiting : again) ask(waiting.watcher, waiting.ask);
}

void FrameEditions::forget(const std::weak_ptr<FrameWatcher>& watcher) {
  std::erase_if(waiting_, [&](const Waiting& waiting) { return waiting.watcher.expired() || same(waiting.watcher, watcher); });
}

// While tabs ask, an edition of the newest frame is made at each tick of the display interval,
// and deflated at once if tabs that take deflated frames asked in the interval before: a tab
// that asks later in the interval then need not wait for the deflating. An interval without an
// ask stops the ticks, so that tabs that ask seldom cost at most one edition more each.
void FrameEditions::keep_ticking() {
  if (timer_armed_) return;
  timer_armed_ = true;
  next_edition_timer_.expires_at(next_edition_at_);
  next_edition_timer_.async_wait([this](const error_code& error) {
    timer_armed_ = false;
    if (!error) tick();
  });
}

void FrameEditions::tick() {
  if (!std::exchange(asked_since_tick_, false)) return;
  const bool deflated = std::exchange(deflated_asked_since_tick_, false);
  if (!shown_.in_order()) {
    const std::uint64_t newest = editions_.empty() ? 0 : editions_.back()->frame->number;
    if (const SharedFrame latest = shown_.newest_after(newest)) {
      const std::shared_ptr<Edition> made = edition_if_due(latest);
      if (made && deflated) deflate(made);
    }
  }
  ask_waiting_again();
  keep_ticking();
}

FrameEditions::Clock::duration FrameEditions::interval() const {
  const auto per_second = std::max<int>(static_cast<int>(DISPLAY_RATE), highest_cap_);
  return std::chrono::duration_cast<Clock::duration>(std::chrono::seconds(1)) / per_second;
}

}  // namespace viewer
