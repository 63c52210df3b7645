#pragma once
// Where the frames come from, as the run's pace sees it: the server link, or a recording
// replayed. The frame pacer works only by how much a source reads; the source tells its
// owner of each frame read, of the end and of a failure, through the one set of Events
// below, whichever it is. A recording may also go back and forth in time.

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>

#include "viewer/frames/frame_pool.h"

namespace viewer {

class FrameSource {
 public:
  // What a source tells its owner, on the reading thread.
  class Events {
   public:
    // Read straight into a block of the source's pool and handed on without a copy.
    virtual void frame_read(const SharedFrame& frame) = 0;
    // No more frames come: the server closed the connection between two frames, or a
    // frame past a recording's last was asked for (it may still be moved back in time).
    virtual void frames_ended() = 0;
    // The source failed (the connection lost, a recording that turned bad); nothing more is read.
    virtual void frames_failed(const std::string& reason) = 0;

   protected:
    ~Events() = default;
  };

  // Reading as fast as frames come.
  void read_freely() {
    allowance_.reset();
    read_if_allowed();
  }
  // At most `frames` more frames (the one being read counts among them: it still arrives).
  void read_at_most(std::uint64_t frames) {
    allowance_ = std::max<std::uint64_t>(frames, reading_a_frame() ? 1 : 0);
    read_if_allowed();
  }
  // While reading at most some: that many more.
  void read_more(std::uint64_t frames) {
    if (!allowance_) return;
    *allowance_ += frames;
    read_if_allowed();
  }
  // How many more frames may come before reading stops; nullopt while reading freely.
  std::optional<std::uint64_t> frames_to_come() const { return allowance_; }
  // Frames read so far.
  virtual std::uint64_t frames_received() const = 0;

  // A recording's frames from `position` on (1 for its first): the frame being read, if any,
  // is dropped, and the next read is that frame. False for a source that cannot go back in
  // time (a live run) or a position it does not have.
  virtual bool seek(std::uint64_t /*position*/) { return false; }
  // Whether every frame there is has been read: a recording at its end.
  virtual bool at_end() const { return false; }

 protected:
  // A source reads freely from the start, or nothing until allowed.
  FrameSource(std::optional<std::uint64_t> allowance, Events& events) : allowance_(allowance), events_(events) {}
  ~FrameSource() = default;
  FrameSource(const FrameSource&) = delete;
  FrameSource& operator=(const FrameSource&) = delete;

  // What the source does when the allowance changes: start the next read if it may.
  virtual void read_if_allowed() = 0;
  virtual bool reading_a_frame() const = 0;
  bool allowance_left() const { return !allowance_ || *allowance_ > 0; }
  // Inside hand_on, where an owner that allows more reading must start no read: the source
  // starts the next one once it is ready for it.
  bool delivering() const { return delivering_; }
  // A frame read takes one from the allowance and goes to the owner.
  void hand_on(const SharedFrame& frame) {
    if (allowance_ && *allowance_ > 0) --*allowance_;
    delivering_ = true;
    events_.frame_read(frame);
    delivering_ = false;
  }
  // For the end and a failure, which each source tells in its own time.
  Events& events() { return events_; }

 private:
  std::optional<std::uint64_t> allowance_;  // frames that may still arrive; empty: no limit
  Events& events_;
  bool delivering_ = false;
};

}  // namespace viewer
