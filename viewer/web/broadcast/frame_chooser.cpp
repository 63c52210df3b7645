#include "viewer/web/broadcast/frame_chooser.h"

#include <algorithm>
#include <boost/asio/post.hpp>

#include "viewer/run/pace.h"
#include "viewer/web/protocol/page_protocol.h"

namespace viewer {

namespace asio = boost::asio;
using boost::system::error_code;

struct FrameChooser::SharedCopy {
  explicit SharedCopy(SharedFrame shown) : frame(std::move(shown)) {}

  const SharedFrame frame;
  // Once deflated: the bytes, or null where deflating made them no shorter.
  std::shared_ptr<const std::vector<std::uint8_t>> deflated;
  bool deflate_done = false;
  bool deflating = false;
  std::chrono::steady_clock::time_point deflate_began{};
  std::vector<std::weak_ptr<HubSubscriber>> waiting_for_deflate;
};

namespace {
bool same(const std::weak_ptr<HubSubscriber>& a, const std::weak_ptr<HubSubscriber>& b) {
  return !a.owner_before(b) && !b.owner_before(a);
}

// The frame in the deflated form: as it came, for a relay's frame that came so, else deflated
// here; null where deflating does not make it shorter.
std::shared_ptr<const std::vector<std::uint8_t>> deflated_form(const SharedFrame& frame) {
  if (frame->deflated) return frame->deflated;
  std::vector<std::uint8_t> bytes = deflated_frame(frame->bytes);
  if (bytes.empty()) return nullptr;
  return std::make_shared<const std::vector<std::uint8_t>>(std::move(bytes));
}
}  // namespace

FrameChooser::FrameChooser(const Strand& strand, asio::any_io_executor web, PublishedFrames& shown)
    : strand_(strand), web_(std::move(web)), shown_(shown), clock_(strand) {}

std::optional<FrameToSend> FrameChooser::ask(const std::shared_ptr<HubSubscriber>& watcher, const FrameAsk& ask) {
  const Lock held(lock_);
  std::optional<FrameToSend> frame = answer(watcher, ask);
  if (!waiting_.empty()) keep_ticking();
  return frame;
}

// The frame now, or nullopt: the watcher waits for one, told by frame_given.
std::optional<FrameToSend> FrameChooser::answer(const std::shared_ptr<HubSubscriber>& watcher, const FrameAsk& ask) {
  // At a set pace faster than a display, the tabs capped above it take each frame in turn, where
  // the shared copies skip.
  const bool in_turn = ask.beyond_display && shown_.kept() && !shown_.in_order();
  if (!in_turn) {
    if (const std::shared_ptr<SharedCopy> copy = choose(ask)) return take(watcher, copy, ask.deflated);
  }
  if (ask.beyond_display) {
    if (std::optional<FrameToSend> own = own_frame(ask)) return own;
  }
  waiting_.push_back({watcher, ask});
  return std::nullopt;
}

// For a tab capped above the display's rate, between shared copies: a frame of its own, plain, its
// bytes shared with the reading thread's block and deflated for no one: at a set pace the one
// after its last (the display tabs may skip it), at full speed the newest. Null while none is
// newer than its own: the reading thread tells of the next, which it is then given.
std::optional<FrameToSend> FrameChooser::own_frame(const FrameAsk& ask) {
  if (shown_.in_order()) return std::nullopt;
  const SharedFrame frame = shown_.next_after(ask.shown);
  if (!frame) return std::nullopt;
  return FrameToSend{frame->number, frame->iteration, frame, nullptr};
}

// Null when the tab must wait: for the end of the display interval (the clock ticks then), or
// for a frame newer than any it could be given (the reading thread will tell).
std::shared_ptr<FrameChooser::SharedCopy> FrameChooser::choose(const FrameAsk& ask) {
  if (!ask.newest && shown_.in_order()) {
    const SharedFrame next = shown_.next_after(ask.shown);
    return next ? copy_of(next) : nullptr;
  }
  const std::uint64_t newest = copies_.empty() ? 0 : copies_.back()->frame->number;
  // A frame newer than the newest shared copy and than the tab's own, if any.
  const SharedFrame latest = shown_.newest_after(std::max(newest, ask.shown));
  if (latest) {
    if (std::shared_ptr<SharedCopy> made = copy_if_due(latest, Clock::duration{})) return made;
  }
  if (newest > ask.shown) return copies_.back();
  return nullptr;
}

// A new shared copy of `frame` if the display interval is over, or will be within `early`, else null.
std::shared_ptr<FrameChooser::SharedCopy> FrameChooser::copy_if_due(const SharedFrame& frame, Clock::duration early) {
  const Clock::time_point now = Clock::now() + early;
  if (now < next_copy_at_) return nullptr;
  // The next interval starts where this one ends, not where it was asked for: tabs drawing at
  // the display's rate are not made to skip a frame now and then by a grid that drifts.
  next_copy_at_ = now - next_copy_at_ < interval() ? next_copy_at_ + interval() : now + interval();
  return copy_of(frame);
}

std::shared_ptr<FrameChooser::SharedCopy> FrameChooser::copy_of(const SharedFrame& frame) {
  const auto later = std::find_if(copies_.begin(), copies_.end(), [&](const std::shared_ptr<SharedCopy>& copy) {
    return copy->frame->number >= frame->number;
  });
  if (later != copies_.end() && (*later)->frame->number == frame->number) return *later;
  std::shared_ptr<SharedCopy> made = *copies_.insert(later, std::make_shared<SharedCopy>(frame));
  // At full speed only the newest is given again; in order, as many as the frames kept.
  const std::size_t keep = shown_.in_order() ? IN_ORDER_KEPT : 1;
  while (copies_.size() > keep) copies_.pop_front();
  return made;
}

// The frame for the watcher, or nullopt while the shared copy is being deflated for it.
std::optional<FrameToSend> FrameChooser::take(const std::shared_ptr<HubSubscriber>& watcher,
                                              const std::shared_ptr<SharedCopy>& copy, bool deflated) {
  if (deflated && !copy->deflate_done) {
    copy->waiting_for_deflate.push_back(watcher);
    deflate(copy);
    return std::nullopt;
  }
  FrameToSend frame{copy->frame->number, copy->frame->iteration, nullptr, nullptr};
  if (deflated && copy->deflated) {
    frame.deflated = copy->deflated;
  } else {
    frame.plain = copy->frame;
  }
  return frame;
}

// On a web thread of its own, once: the tabs that ask meanwhile wait with the first.
void FrameChooser::deflate(const std::shared_ptr<SharedCopy>& copy) {
  if (copy->deflating) return;
  copy->deflating = true;
  copy->deflate_began = Clock::now();
  asio::post(web_, [this, copy, frame = copy->frame] { deflated(copy, deflated_form(frame)); });
}

void FrameChooser::deflated(const std::shared_ptr<SharedCopy>& copy,
                            std::shared_ptr<const std::vector<std::uint8_t>> bytes) {
  std::vector<Handover> handovers;
  {
    const Lock held(lock_);
    if (bytes) {
      copy->deflated = std::move(bytes);
      ++frames_deflated_;
    }
    copy->deflating = false;
    copy->deflate_done = true;
    // What the next ones are likely to take, from the last few.
    deflate_lead_ = (7 * deflate_lead_ + (Clock::now() - copy->deflate_began)) / 8;
    for (const std::weak_ptr<HubSubscriber>& weak : std::exchange(copy->waiting_for_deflate, {})) {
      if (auto watcher = weak.lock()) {
        if (auto frame = take(watcher, copy, true)) handovers.push_back({std::move(watcher), std::move(*frame)});
      }
    }
  }
  hand_over(std::move(handovers));
}

void FrameChooser::frame_came(const SharedFrame& frame) {
  std::vector<Handover> handovers;
  {
    const Lock held(lock_);
    const bool newer = copies_.empty() || frame->number > copies_.back()->frame->number;
    if (newer && !shown_.in_order()) copy_if_due(frame, Clock::duration{});
    handovers = answer_waiting();
    // Those still waiting wait for the interval to end: the clock answers them then.
    if (!waiting_.empty()) keep_ticking();
  }
  hand_over(std::move(handovers));
}

std::vector<FrameChooser::Handover> FrameChooser::answer_waiting() {
  std::vector<Handover> handovers;
  std::vector<Waiting> again;
  again.swap(waiting_);
  for (const Waiting& waiting : again) {
    if (auto watcher = waiting.watcher.lock()) {
      if (auto frame = answer(watcher, waiting.ask)) handovers.push_back({std::move(watcher), std::move(*frame)});
    }
  }
  return handovers;
}

void FrameChooser::hand_over(std::vector<Handover> handovers) {
  for (Handover& handover : handovers) handover.watcher->frame_given(std::move(handover.frame));
}

void FrameChooser::forget(const std::weak_ptr<HubSubscriber>& watcher) {
  const Lock held(lock_);
  std::erase_if(waiting_,
                [&](const Waiting& waiting) { return waiting.watcher.expired() || same(waiting.watcher, watcher); });
}

std::size_t FrameChooser::waiting() const {
  const Lock held(lock_);
  return waiting_.size();
}

std::size_t FrameChooser::kept() const {
  const Lock held(lock_);
  return copies_.size();
}

// While tabs wait for the next interval (they have the newest shared copy), the clock ticks at
// its start and makes a shared copy of the newest frame, deflated at once if any of them takes
// deflated frames; they are given it there and then. The clock ticks ahead of the interval by
// what deflating has been taking, so that the deflated bytes are there as it begins, and a tab
// that asks later in the interval need not wait at all. It stops when no tab waits: a shared copy
// is made only for a tab that is sent it.
void FrameChooser::keep_ticking() {
  if (ticking_) return;
  ticking_ = true;
  asio::post(strand_, [this] {
    const Clock::time_point at = [&] {
      const Lock held(lock_);
      return next_copy_at_ - lead();
    }();
    clock_.expires_at(at);
    clock_.async_wait([this](const error_code& error) {
      if (!error) tick();
    });
  });
}

void FrameChooser::tick() {
  std::vector<Handover> handovers;
  std::shared_ptr<SharedCopy> to_deflate;
  {
    const Lock held(lock_);
    ticking_ = false;
    if (waiting_.empty()) return;
    // A shared copy made on an ask since the clock was set has moved the interval on.
    if (Clock::now() + lead() < next_copy_at_) return keep_ticking();
    const bool deflated =
        std::any_of(waiting_.begin(), waiting_.end(), [](const Waiting& w) { return w.ask.deflated; });
    SharedFrame latest;
    if (!shown_.in_order()) {
      const std::uint64_t newest = copies_.empty() ? 0 : copies_.back()->frame->number;
      latest = shown_.newest_after(newest);
      if (latest) {
        const std::shared_ptr<SharedCopy> made = copy_if_due(latest, lead());
        if (made && deflated && !made->deflating) {
          made->deflating = true;
          made->deflate_began = Clock::now();
          to_deflate = made;
        }
      }
    }
    handovers = answer_waiting();
    // Those still waiting for a frame that has not come yet are woken by it, not by the clock.
    if (!waiting_.empty() && latest) keep_ticking();
  }
  hand_over(std::move(handovers));
  // Here, on the strand, rather than posted to another web thread: one wake-up fewer between
  // the tick and the tabs waiting for it, which on a busy machine costs more than the deflating.
  if (to_deflate) deflated(to_deflate, deflated_form(to_deflate->frame));
}

// How far ahead of an interval the clock ticks: what deflating takes, within half an interval.
FrameChooser::Clock::duration FrameChooser::lead() const { return std::min(deflate_lead_, interval() / 2); }

FrameChooser::Clock::duration FrameChooser::interval() const {
  return std::chrono::duration_cast<Clock::duration>(std::chrono::seconds(1)) / DISPLAY_RATE;
}

}  // namespace viewer
