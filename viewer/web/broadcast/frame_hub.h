#pragma once
// What the page's sessions share: the frames shown, the server's state, the pace and, when a
// recording is replayed, what it is. The
// reading thread (the server link's) hands them in, and nothing it calls waits on a tab or
// costs it more with more tabs: a frame is a pointer's copy under a lock no tab holds for
// longer (published_frames.h), a state or a pace one post to the hub's strand. There, among the
// web threads, the sessions are told; they are given their frames by the shared copies
// (frame_chooser.h): latest frame wins, and tabs that ask within one display interval share
// one, deflated at most once.

#include <atomic>
#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/strand.hpp>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "viewer/web/broadcast/frame_chooser.h"
#include "viewer/web/broadcast/published_frames.h"
#include "viewer/web/protocol/page_protocol.h"

namespace viewer {

class FrameHub {
 public:
  // `web`: the web threads' executor, where the hub's strand is and frames are deflated.
  explicit FrameHub(const boost::asio::any_io_executor& web);

  // From the reading thread: every frame shown, in order.
  void publish(const SharedFrame& frame);
  // From a relay's reading thread: a frame as the viewer that reads the server showed it, with
  // the server's rate it measured (bus_relay.h).
  void publish_relayed(const SharedFrame& frame, double server_rate) { shown_.publish(frame, server_rate); }
  // `in_order`: every tab is given each frame shown; `paced`: at least the tabs capped above the
  // display's rate are (published_frames.h).
  void set_in_order(bool in_order, bool paced);
  void set_frames_read(std::uint64_t frames) { shown_.set_frames_read(frames); }
  void set_state(ServerState state, const std::string& detail);
  // The server has sent nothing since `quiet_since`: a page is told how long that has been
  // when it is told of the stall, however late it joins.
  void set_stalled(const std::string& detail, std::chrono::steady_clock::time_point quiet_since);
  ServerState state() const { return state_; }
  // While the viewer holds the run (the server waits in its send) there is no server rate,
  // and after it the rate is measured afresh.
  void set_run_held(bool held);
  // The pace message (the frame pacer's state), sent to every watcher now and to each one that joins later.
  void set_pace_message(std::string text);
  // What a recording replayed is (recording_message()), told to every watcher as it joins.
  void set_recording_message(std::string text);
  // A relay's: a standing message (state, pace, recording) as the viewer that reads the server
  // made it, kept by its kind as the ones above are.
  void set_standing(std::string text);
  // A notice (notice_message()) for every watcher there is now.
  void notify_all(std::string text);
  void shut_all();

  // From any thread. A new watcher is sent the current state at once. One that leaves (its page
  // has gone) has its entries dropped then, so that the hub holds no more than the sessions
  // open (a session's memory stays allocated while any weak_ptr to it is kept).
  void join(const std::shared_ptr<HubSubscriber>& watcher);
  void leave(const std::weak_ptr<HubSubscriber>& watcher);
  // The frame to send now, or nullopt, and then watcher.frame_given once there is one for it.
  std::optional<FrameToSend> ask_for_frame(const std::shared_ptr<HubSubscriber>& watcher, const FrameAsk& ask) {
    return copies_.ask(watcher, ask);
  }
  // The figures a frame's header carries, as they are now.
  PublishedFrames::Figures figures() const { return shown_.figures(); }
  // Frames written to pages, all together, and the frames deflated for them (each once).
  void count_frame_sent() { ++frames_sent_; }
  std::uint64_t frames_sent() const { return frames_sent_.load(); }
  std::uint64_t frames_deflated() const { return copies_.frames_deflated(); }

  // On the hub's strand (a test runs it on its own thread).
  std::size_t watcher_count() const { return watchers_.size(); }
  // From any thread.
  const FrameChooser& copies() const { return copies_; }

 private:
  struct Watcher {
    std::weak_ptr<HubSubscriber> watcher;
  };
  void tell_all(const std::shared_ptr<const std::string>& message);
  void note_state(ServerState state);                              // the reading thread's part of a new state
  std::shared_ptr<const std::string> stall_state_message() const;  // on the strand, while stalled

  FrameChooser::Strand strand_;
  PublishedFrames shown_;

  // The reading thread's.
  ServerState state_ = ServerState::connecting;
  std::chrono::steady_clock::time_point window_start_{};
  std::uint64_t window_first_frame_ = 0;
  double frame_rate_ = 0.0;
  bool run_held_ = false;

  // The strand's.
  FrameChooser copies_;
  std::vector<Watcher> watchers_;
  std::shared_ptr<const std::string> state_message_;
  std::shared_ptr<const std::string> pace_message_;
  std::shared_ptr<const std::string> recording_message_;
  struct Stall {
    std::string detail;
    std::chrono::steady_clock::time_point quiet_since;
  };
  std::optional<Stall> stall_;  // while the state is stalled

  std::atomic<std::uint64_t> frames_sent_{0};
};

}  // namespace viewer
