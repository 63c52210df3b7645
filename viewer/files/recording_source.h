#pragma once
// A recording replayed as the source of the frames (frame_source.h): its frames are read a
// frame at a time on a thread of their own, as the pace asks for them, and told through the
// same events as the server link's, each with its place in the recording as its iteration.
// It may be moved to any frame; a frame being read when it moves is dropped. It also reads a cell's
// value across the whole recording, in pieces between the frames, for a probe's history.
//
// A frame asked for past the last is the frames' end (the recording may still be moved back);
// a file that goes bad while it is read (cut short, a read error) is a failure, which ends the
// replay: the owner is told once, and nothing more is read.

#include <atomic>
#include <boost/asio/io_context.hpp>
#include <boost/asio/thread_pool.hpp>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "viewer/files/history_asks.h"
#include "viewer/files/npy_reader.h"
#include "viewer/frames/frame_pool.h"
#include "viewer/frames/frame_source.h"

namespace viewer {

class RecordingSource : public FrameSource {
 public:
  // A cell's value in every frame, the first frame first; or why it is not given.
  using HistoryDone = HistoryAsks::Answer;

  RecordingSource(boost::asio::io_context& io, Events& events);
  ~RecordingSource();
  RecordingSource(const RecordingSource&) = delete;
  RecordingSource& operator=(const RecordingSource&) = delete;

  // Before start: opens and checks the file. Empty on success, else why it is no recording.
  std::string open(const std::filesystem::path& path);
  std::uint64_t frames() const { return frames_; }
  // Nothing is read before this, and then only as allowed (nothing at first).
  void start();
  // No more reading; what is being read is dropped.
  void stop();

  std::uint64_t frames_received() const override { return frames_received_; }
  bool seek(std::uint64_t position) override;
  bool at_end() const override { return next_position_ > frames_; }

  // On the reading thread: `asker` (a page) waits for `cell`'s history. `done` runs on the I/O
  // thread, unless the source stops first or the asker has gone; at once, with why, if this ask
  // drops the asker's oldest.
  void read_history(std::size_t cell, const HistoryAsks::Asker& asker, HistoryDone done);

 private:
  struct HistoryRead;
  void read_if_allowed() override;
  // A read made stale by a move still comes back, but is not the frame that is to come.
  bool reading_a_frame() const override { return reading_ && reading_generation_ == generation_; }
  void frame_done(std::uint64_t generation, std::uint64_t position, const std::string& error,
                  std::unique_ptr<FrameBlock> block);
  void read_history_piece();
  void history_piece_done(const std::string& error, std::uint64_t count);
  void fail(const std::string& reason);

  boost::asio::io_context& io_;
  NpyReader reader_;  // used on reader_thread_ alone once opened
  std::shared_ptr<FramePool> pool_;
  std::uint64_t frames_ = 0;
  std::uint64_t next_position_ = 1;  // of the next frame to read, 1 for the first
  std::uint64_t generation_ = 0;     // moved on by each seek: reads begun before it are dropped
  std::uint64_t frames_received_ = 0;
  bool started_ = false;
  bool reading_ = false;                  // a frame read is in flight, maybe a stale one
  std::uint64_t reading_generation_ = 0;  // the generation that read was begun in
  bool end_told_ = false;
  bool failed_ = false;
  std::atomic<bool> stopped_{false};
  // generation_ as the reader thread sees it: a read that a seek has made stale is not made.
  std::atomic<std::uint64_t> current_generation_{0};
  HistoryAsks history_asks_;
  std::shared_ptr<HistoryRead> history_;  // the cell being read, if any
  bool reading_history_ = false;          // a piece of it is on the reader thread
  // Last, so that it is stopped before what its work uses goes.
  boost::asio::thread_pool reader_thread_{1};
};

}  // namespace viewer
