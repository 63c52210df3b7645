#pragma once
// Which frame each tab is given, and the deflating of it, done once whatever the number of tabs.
//
// A shared copy is a frame as the tabs are sent it. At full speed the server makes thousands of
// frames a second, and a hundred tabs that each took the newest when they asked would be sent
// a hundred different ones: instead a shared copy of the newest frame is made at most once a
// display interval (DISPLAY_RATE a second), on a grid that does not drift, and every tab that
// asks within the interval is given it. A tab that already has it waits for the next, which
// is made when the interval is over: at the tick of the interval's clock, which runs while tabs
// wait, deflated just ahead of it. While frames go in order (a pace a display keeps up with)
// each frame shown is its own shared copy, and a tab is given the one after the frame it was sent
// last, from the last few kept.
//
// No tab moves the grid: a frame cap only holds a tab below it, and a tab capped above the
// display's rate (a script) is given the shared copies every tab is given and, between them, frames
// of its own, plain, never deflated: the newest at full speed, and at a set pace faster than a
// display the one after its last, from those kept, where the shared copies skip. One tab's cap never
// makes the others' frames cost more.
//
// A shared copy is deflated once, on one of the web threads, the first time a tab that takes
// deflated frames is given it or at its tick, and its bytes are shared by every such tab sent
// it: the frames deflated a second are bounded by the display, not by the tabs. A relay's frame
// that came deflated over the bus is not deflated again: its bytes are sent as they came.
//
// A tab asks from its own strand and, where its shared copy is ready, takes it there and then: one
// lock, held for a few pointers' worth of work, and no hop to another thread and back, which
// with a thousand tabs queued behind each other would cost each of them a frame's time. The
// clock's ticks and the frames that come after a wait are taken on the hub's strand.

#include <atomic>
#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "viewer/web/broadcast/published_frames.h"

namespace viewer {

// One frame as a tab is sent it: the server's bytes, or their deflated form (page_protocol.h)
// that every tab sent it shares.
struct FrameToSend {
  std::uint64_t number = 0;
  std::uint64_t iteration = 0;                                // what its header tells the page (FrameBlock::iteration)
  SharedFrame plain;                                          // set when it goes plain
  std::shared_ptr<const std::vector<std::uint8_t>> deflated;  // set when it goes deflated
};

// What a tab asks for.
struct FrameAsk {
  std::uint64_t shown = 0;  // the number of the last frame it was sent
  bool newest = false;      // the newest shared copy, never the next in order (a capped tab skips anyway)
  bool deflated = false;    // it takes deflated frames
  // Its cap is above the display's rate (a script that takes frames as fast as it can): between
  // the shared copies it is given the newest frame of its own, plain, which costs the sending alone
  // and no deflating, so that what it takes more than the display changes no other tab's cost.
  bool beyond_display = false;
};

// A session of the page, as the hub and its shared copies see it. They call it from their threads;
// the session takes each call on to its own strand.
class HubSubscriber {
 public:
  virtual ~HubSubscriber() = default;
  // The answer to an ask that was not answered at once.
  virtual void frame_given(FrameToSend frame) = 0;
  // A standing message for the page (the server's state, the pace), built once and shared
  // by every watcher. Only the newest of each kind (its first word) matters, and it must
  // reach the page: it replaces one of its kind not yet written, and is never dropped.
  virtual void deliver_standing(const std::shared_ptr<const std::string>& message) = 0;
  // The viewer is stopping.
  virtual void shut() = 0;
};

class FrameChooser {
 public:
  using Strand = boost::asio::strand<boost::asio::any_io_executor>;
  // `strand`: the hub's, where the clock ticks; `web`: where frames are deflated.
  FrameChooser(const Strand& strand, boost::asio::any_io_executor web, PublishedFrames& shown);

  // From any thread: the frame to send now, or nullopt, and then watcher.frame_given once
  // there is one for it.
  std::optional<FrameToSend> ask(const std::shared_ptr<HubSubscriber>& watcher, const FrameAsk& ask);
  // On the hub's strand: a frame came after a look that found none. The waiting tabs look
  // again, and at full speed are given that one if the display interval is over (a page that
  // waits from the start is given frame 1).
  void frame_came(const SharedFrame& frame);
  // From any thread.
  void forget(const std::weak_ptr<HubSubscriber>& watcher);

  // Tabs waiting, and shared copies kept.
  std::size_t waiting() const;
  std::size_t kept() const;
  // The shared copies deflated so far (each once).
  std::uint64_t frames_deflated() const { return frames_deflated_.load(); }

 private:
  struct SharedCopy;
  struct Waiting {
    std::weak_ptr<HubSubscriber> watcher;
    FrameAsk ask;
  };
  // A frame for a watcher, handed over once the lock is let go.
  struct Handover {
    std::shared_ptr<HubSubscriber> watcher;
    FrameToSend frame;
  };
  using Clock = std::chrono::steady_clock;
  using Lock = std::unique_lock<std::mutex>;

  // Each with the lock held.
  std::optional<FrameToSend> answer(const std::shared_ptr<HubSubscriber>& watcher, const FrameAsk& ask);
  std::shared_ptr<SharedCopy> choose(const FrameAsk& ask);
  std::optional<FrameToSend> own_frame(const FrameAsk& ask);
  std::shared_ptr<SharedCopy> copy_of(const SharedFrame& frame);
  std::shared_ptr<SharedCopy> copy_if_due(const SharedFrame& frame, Clock::duration early);
  std::optional<FrameToSend> take(const std::shared_ptr<HubSubscriber>& watcher,
                                  const std::shared_ptr<SharedCopy>& copy, bool deflated);
  void deflate(const std::shared_ptr<SharedCopy>& copy);
  std::vector<Handover> answer_waiting();
  void keep_ticking();
  Clock::duration lead() const;
  Clock::duration interval() const;

  // Without it.
  void tick();
  void deflated(const std::shared_ptr<SharedCopy>& copy, std::shared_ptr<const std::vector<std::uint8_t>> bytes);
  static void hand_over(std::vector<Handover> handovers);

  Strand strand_;
  boost::asio::any_io_executor web_;
  PublishedFrames& shown_;
  mutable std::mutex lock_;
  std::deque<std::shared_ptr<SharedCopy>> copies_;  // by frame number, the newest last
  std::vector<Waiting> waiting_;                    // for the next shared copy or the next frame
  Clock::time_point next_copy_at_{};
  bool ticking_ = false;
  Clock::duration deflate_lead_{std::chrono::milliseconds(4)};  // what deflating a frame takes, lately
  boost::asio::steady_timer clock_;                             // the strand's
  std::atomic<std::uint64_t> frames_deflated_{0};
};

}  // namespace viewer
