#pragma once
// What the page's sessions share: the newest frame, the server's frame rate and the
// server's state. Everything runs on the viewer's one I/O thread, so nothing here locks.
//
// Latest frame wins: the hub keeps only the newest frame, and a session takes it when its
// page asks for one, so a slow page skips frames instead of queueing them and never holds
// up the reading of the next one. At a chosen pace the hub also keeps the last few frames,
// so that a page is given every frame in order; one that falls further behind skips on.

#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "viewer/server/server_link.h"
#include "viewer/web/page_protocol.h"

namespace viewer {

// A session of the page, as the hub sees it.
class FrameWatcher {
 public:
  virtual ~FrameWatcher() = default;
  // A frame newer than the one the watcher last took is there (it asked to be told).
  virtual void frame_available() = 0;
  // A standing message for the page (the server's state, the pace), built once and shared
  // by every watcher. Only the newest of each kind (its first word) matters, and it must
  // reach the page: it replaces one of its kind not yet written, and is never dropped.
  virtual void deliver_standing(const std::shared_ptr<const std::string>& message) = 0;
  // The viewer is stopping.
  virtual void shut() = 0;
};

class FrameHub {
 public:
  void publish(const SharedFrame& frame);
  const SharedFrame& latest() const { return latest_; }
  // The frame a page that has shown `number` is given next: the one after it while frames
  // go in order and it is still kept, else the newest.
  const SharedFrame& next_after(std::uint64_t number) const;
  void set_in_order(bool in_order);
  // Frames per second from the server over the last half second or so; 0 while the viewer
  // holds the run (the server waits in its send) and until measured again after it.
  double frame_rate() const { return frame_rate_; }
  void set_run_held(bool held);
  // Frames written to pages, all together.
  void count_frame_sent() { ++frames_sent_; }
  std::uint64_t frames_sent() const { return frames_sent_; }

  void set_state(ServerState state, const std::string& detail);
  // The server has sent nothing since `quiet_since`: a page is told how long that has been
  // when it is told of the stall, however late it joins.
  void set_stalled(const std::string& detail, std::chrono::steady_clock::time_point quiet_since);
  // The pace message (the frame pacer's state), sent to every watcher now and to each one that joins later.
  void set_pace_message(std::string text);
  // What a recording replayed is (recording_message()), told to every watcher as it joins.
  void set_recording_message(std::string text);
  ServerState state() const { return state_; }

  // A new watcher is sent the current state at once.
  void join(const std::shared_ptr<FrameWatcher>& watcher);
  // A watcher whose page has gone: its entries go now, so that the hub holds no more than
  // the sessions open (a session's memory stays allocated while any weak_ptr to it is kept).
  void leave(const FrameWatcher& watcher);
  std::size_t watcher_count() const { return watchers_.size(); }
  // Tells the watcher once, at the next frame.
  void wait_for_next_frame(const std::shared_ptr<FrameWatcher>& watcher);
  void shut_all();

 private:
  std::chrono::seconds quiet_for() const;

  SharedFrame latest_;
  std::deque<SharedFrame> recent_;  // while in order: the last few frames published
  bool in_order_ = false;
  std::shared_ptr<const std::string> pace_message_;
  std::shared_ptr<const std::string> recording_message_;
  ServerState state_ = ServerState::connecting;
  std::shared_ptr<const std::string> state_message_;
  std::string stall_detail_;
  std::chrono::steady_clock::time_point quiet_since_{};
  std::vector<std::weak_ptr<FrameWatcher>> watchers_;
  std::vector<std::weak_ptr<FrameWatcher>> waiting_;
  std::vector<std::weak_ptr<FrameWatcher>> waking_;  // kept to reuse its storage
  std::chrono::steady_clock::time_point window_start_{};
  std::uint64_t window_first_frame_ = 0;
  double frame_rate_ = 0.0;
  bool run_held_ = false;
  std::uint64_t frames_sent_ = 0;
};

}  // namespace viewer
