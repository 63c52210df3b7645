#pragma once
// Where the frames come from, as the run's pace sees it: the server link, or a recording
// replayed. The frame pacer works only by how much a source reads; the source tells its
// owner of each frame read (its own Events). A recording may also go back and forth in time.

#include <cstdint>
#include <optional>

namespace viewer {

class FrameSource {
 public:
  // Reading as fast as frames come.
  virtual void read_freely() = 0;
  // At most `frames` more frames (the one being read counts among them).
  virtual void read_at_most(std::uint64_t frames) = 0;
  // While reading at most some: that many more.
  virtual void read_more(std::uint64_t frames) = 0;
  // How many more frames may come before reading stops; nullopt while reading freely.
  virtual std::optional<std::uint64_t> frames_to_come() const = 0;
  // Frames read so far.
  virtual std::uint64_t frames_received() const = 0;

  // A recording's frames from `position` on (1 for its first): the frame being read, if any,
  // is dropped, and the next read is that frame. False for a source that cannot go back in
  // time (a live run) or a position it does not have.
  virtual bool seek(std::uint64_t /*position*/) { return false; }
  // Whether every frame there is has been read: a recording at its end.
  virtual bool at_end() const { return false; }

 protected:
  ~FrameSource() = default;
};

}  // namespace viewer
