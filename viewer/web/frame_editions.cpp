#include "viewer/web/frame_editions.h"

#include <algorithm>
#include <boost/asio/post.hpp>

#include "viewer/server/pace.h"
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
  std::chrono::steady_clock::time_point deflate_began{};
  std::vector<std::weak_ptr<FrameWatcher>> waiting_for_deflate;
};

namespace {
bool same(const std::weak_ptr<FrameWatcher>& a, const std::weak_ptr<FrameWatcher>& b) {
  return !a.owner_before(b) && !b.owner_before(a);
}
}  // namespace

FrameEditions::FrameEditions(const Strand& strand, asio::any_io_executor web, ShownFrames& shown)
    : strand_(strand), web_(std::move(web)), shown_(shown), clock_(strand) {}

std::optional<FrameToSend> FrameEditions::ask(const std::shared_ptr<FrameWatcher>& watcher, const FrameAsk& ask) {
  const Lock held(lock_);
  std::optional<FrameToSend> frame = answer(watcher, ask);
  if (!waiting_.empty()) keep_ticking();
  return frame;
}

// The frame now, or nullopt: the watcher waits for one, told by frame_given.
std::optional<FrameToSend> FrameEditions::answer(const std::shared_ptr<FrameWatcher>& watcher, const FrameAsk& ask) {
  // At a set pace faster than a display, the tabs capped above it take each frame in turn, where
  // the editions skip.
  const bool in_turn = ask.beyond_display && shown_.kept() && !shown_.in_order();
  if (!in_turn) {
    if (const std::shared_ptr<Edition> edition = choose(ask)) return take(watcher, edition, ask.deflated);
  }
  if (ask.beyond_display) {
    if (std::optional<FrameToSend> own = own_frame(ask)) return own;
  }
  waiting_.push_back({watcher, ask});
  return std::nullopt;
}

// For a tab capped above the display's rate, between editions: a frame of its own, plain, its
// bytes shared with the reading thread's block and deflated for no one: at a set pace the one
// after its last (the display tabs may skip it), at full speed the newest. Null while none is
// newer than its own: the reading thread tells of the next, which it is then given.
std::optional<FrameToSend> FrameEditions::own_frame(const FrameAsk& ask) {
  if (shown_.in_order()) return std::nullopt;
  const SharedFrame frame = shown_.next_after(ask.shown);
  if (!frame) return std::nullopt;
  return FrameToSend{frame->number, frame->iteration, frame, nullptr};
}

// Null when the tab must wait: for the end of the display interval (the clock ticks then), or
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
    if (std::shared_ptr<Edition> made = edition_if_due(latest, Clock::duration{})) return made;
  }
  if (newest > ask.shown) return editions_.back();
  return nullptr;
}

// A new edition of `frame` if the display interval is over, or will be within `early`, else null.
std::shared_ptr<FrameEditions::Edition> FrameEditions::edition_if_due(const SharedFrame& frame, Clock::duration early) {
  const Clock::time_point now = Clock::now() + early;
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
  std::shared_ptr<Edition> made = *editions_.insert(later, std::make_shared<Edition>(frame));
  // At full speed only the newest is given again; in order, as many as the frames kept.
  const std::size_t keep = shown_.in_order() ? IN_ORDER_KEPT : 1;
  while (editions_.size() > keep) editions_.pop_front();
  return made;
}

// The frame for the watcher, or nullopt while the edition is being deflated for it.
std::optional<FrameToSend> FrameEditions::take(const std::shared_ptr<FrameWatcher>& watcher,
                                               const std::shared_ptr<Edition>& edition, bool deflated) {
  if (deflated && !edition->deflate_done) {
    edition->waiting_for_deflate.push_back(watcher);
    deflate(edition);
    return std::nullopt;
  }
  FrameToSend frame{edition->frame->number, edition->frame->iteration, nullptr, nullptr};
  if (deflated && edition->deflated) {
    frame.deflated = edition->deflated;
  } else {
    frame.plain = edition->frame;
  }
  return frame;
}

// On a web thread of its own, once: the tabs that ask meanwhile wait with the first.
void FrameEditions::deflate(const std::shared_ptr<Edition>& edition) {
  if (edition->deflating) return;
  edition->deflating = true;
  edition->deflate_began = Clock::now();
  asio::post(web_, [this, edition, frame = edition->frame] { deflated(edition, deflated_frame(frame->bytes)); });
}

void FrameEditions::deflated(const std::shared_ptr<Edition>& edition, std::vector<std::uint8_t> bytes) {
  std::vector<Gift> gifts;
  {
    const Lock held(lock_);
    if (!bytes.empty()) {
      edition->deflated = std::make_shared<const std::vector<std::uint8_t>>(std::move(bytes));
      ++frames_deflated_;
    }
    edition->deflating = false;
    edition->deflate_done = true;
    // What the next ones are likely to take, from the last few.
    deflate_lead_ = (7 * deflate_lead_ + (Clock::now() - edition->deflate_began)) / 8;
    for (const std::weak_ptr<FrameWatcher>& weak : std::exchange(edition->waiting_for_deflate, {})) {
      if (auto watcher = weak.lock()) {
        if (auto frame = take(watcher, edition, true)) gifts.push_back({std::move(watcher), std::move(*frame)});
      }
    }
  }
  hand_over(std::move(gifts));
}

void FrameEditions::frame_came(const SharedFrame& frame) {
  std::vector<Gift> gifts;
  {
    const Lock held(lock_);
    const bool newer = editions_.empty() || frame->number > editions_.back()->frame->number;
    if (newer && !shown_.in_order()) edition_if_due(frame, Clock::duration{});
    gifts = answer_waiting();
    // Those still waiting wait for the interval to end: the clock answers them then.
    if (!waiting_.empty()) keep_ticking();
  }
  hand_over(std::move(gifts));
}

std::vector<FrameEditions::Gift> FrameEditions::answer_waiting() {
  std::vector<Gift> gifts;
  std::vector<Waiting> again;
  again.swap(waiting_);
  for (const Waiting& waiting : again) {
    if (auto watcher = waiting.watcher.lock()) {
      if (auto frame = answer(watcher, waiting.ask)) gifts.push_back({std::move(watcher), std::move(*frame)});
    }
  }
  return gifts;
}

void FrameEditions::hand_over(std::vector<Gift> gifts) {
  for (Gift& gift : gifts) gift.watcher->frame_given(std::move(gift.frame));
}

void FrameEditions::forget(const std::weak_ptr<FrameWatcher>& watcher) {
  const Lock held(lock_);
  std::erase_if(waiting_,
                [&](const Waiting& waiting) { return waiting.watcher.expired() || same(waiting.watcher, watcher); });
}

std::size_t FrameEditions::waiting() const {
  const Lock held(lock_);
  return waiting_.size();
}

std::size_t FrameEditions::kept() const {
  const Lock held(lock_);
  return editions_.size();
}

// While tabs wait for the next interval (they have the newest edition), the clock ticks at
// its start and makes an edition of the newest frame, deflated at once if any of them takes
// deflated frames; they are given it there and then. The clock ticks ahead of the interval by
// what deflating has been taking, so that the deflated bytes are there as it begins, and a tab
// that asks later in the interval need not wait at all. It stops when no tab waits: an edition
// is made only for a tab that is sent it.
void FrameEditions::keep_ticking() {
  if (ticking_) return;
  ticking_ = true;
  asio::post(strand_, [this] {
    const Clock::time_point at = [&] {
      const Lock held(lock_);
      return next_edition_at_ - lead();
    }();
    clock_.expires_at(at);
    clock_.async_wait([this](const error_code& error) {
      if (!error) tick();
    });
  });
}

void FrameEditions::tick() {
  std::vector<Gift> gifts;
  std::shared_ptr<Edition> to_deflate;
  {
    const Lock held(lock_);
    ticking_ = false;
    if (waiting_.empty()) return;
    // An edition made on an ask since the clock was set has moved the interval on.
    if (Clock::now() + lead() < next_edition_at_) return keep_ticking();
    const bool deflated =
        std::any_of(waiting_.begin(), waiting_.end(), [](const Waiting& w) { return w.ask.deflated; });
    SharedFrame latest;
    if (!shown_.in_order()) {
      const std::uint64_t newest = editions_.empty() ? 0 : editions_.back()->frame->number;
      latest = shown_.newest_after(newest);
      if (latest) {
        const std::shared_ptr<Edition> made = edition_if_due(latest, lead());
        if (made && deflated && !made->deflating) {
          made->deflating = true;
          made->deflate_began = Clock::now();
          to_deflate = made;
        }
      }
    }
    gifts = answer_waiting();
    // Those still waiting for a frame that has not come yet are woken by it, not by the clock.
    if (!waiting_.empty() && latest) keep_ticking();
  }
  hand_over(std::move(gifts));
  // Here, on the strand, rather than posted to another web thread: one wake-up fewer between
  // the tick and the tabs waiting for it, which on a busy machine costs more than the deflating.
  if (to_deflate) deflated(to_deflate, deflated_frame(to_deflate->frame->bytes));
}

// How far ahead of an interval the clock ticks: what deflating takes, within half an interval.
FrameEditions::Clock::duration FrameEditions::lead() const { return std::min(deflate_lead_, interval() / 2); }

FrameEditions::Clock::duration FrameEditions::interval() const {
  return std::chrono::duration_cast<Clock::duration>(std::chrono::seconds(1)) / DISPLAY_RATE;
}

}  // namespace viewer
