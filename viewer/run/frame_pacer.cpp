#include "viewer/run/frame_pacer.h"

#include <algorithm>

namespace viewer {

using boost::system::error_code;

namespace {
// The clock of a pace ticks at most this often; a faster pace lets several frames through per tick.
constexpr std::chrono::milliseconds SHORTEST_TICK{1};
// A pace the server cannot keep up with owes the pages at most this many ticks' frames, so a
// slow server is not made up for with a burst later.
constexpr std::uint64_t OWED_TICKS = 4;
}  // namespace

FramePacer::FramePacer(boost::asio::io_context& io, FrameSource& source, Events& events)
    : source_(source), events_(events), ticker_(io) {}

void FramePacer::set_speed(std::uint32_t per_second) {
  if (per_second == pace_.per_second) return;
  pace_.per_second = std::min(per_second, PACE_MAX);
  apply_to_link();
  changed();
}

void FramePacer::pause() {
  if (pace_.paused) return;
  pace_.paused = true;
  to_show_ = 0;
  apply_to_link();
  changed();
}

void FramePacer::run() {
  if (!pace_.paused) return;
  if (source_.at_end() && !ending_ && source_.seek(1)) {
    held_.clear();
    to_show_ = 0;
  }
  pace_.paused = false;
  apply_to_link();
  changed();
}

bool FramePacer::step() {
  pause();
  if (ending_) return true;
  if (held_.empty() && source_.at_end()) return false;
  ++to_show_;
  show_due();
  return true;
}

bool FramePacer::seek(std::uint64_t position) {
  if (ending_ || !source_.seek(position)) return false;
  held_.clear();
  command_frames_ = 0;
  if (pace_.paused) {
    // The frame there is shown though the run is held: it is owed, and the only one let in.
    to_show_ = 1;
    source_.read_at_most(1);
  } else {
    to_show_ = 0;
    apply_to_link();
  }
  changed();
  return true;
}

void FramePacer::apply_to_link() {
  ticker_.cancel();
  ticking_ = false;
  if (ending_) return source_.read_freely();
  if (!pace_.paused && pace_.per_second == 0) {
    to_show_ = held_.size();
    show_due();
    return source_.read_freely();
  }
  // Held: only the frames already owed to commands or steps may still come in.
  const std::uint64_t owed = to_show_ > held_.size() ? to_show_ - held_.size() : 0;
  source_.read_at_most(command_frames_ + owed);
  if (!pace_.paused) {
    epoch_ = std::chrono::steady_clock::now();
    released_since_epoch_ = 0;
    schedule_tick();
  }
}

void FramePacer::schedule_tick() {
  const auto period = std::max<std::chrono::steady_clock::duration>(
      SHORTEST_TICK,
      std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::seconds(1)) / pace_.per_second);
  ticking_ = true;
  ticker_.expires_after(period);
  ticker_.async_wait([this](const error_code& error) {
    if (error) return;
    ticking_ = false;
    on_tick();
  });
}

void FramePacer::on_tick() {
  if (pace_.paused || pace_.per_second == 0 || ending_) return;
  const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - epoch_;
  const auto due = static_cast<std::uint64_t>(elapsed.count() * pace_.per_second);
  if (due > released_since_epoch_) {
    const std::uint64_t per_tick = std::max<std::uint64_t>(1, pace_.per_second / 1000);
    to_show_ = std::min(to_show_ + (due - released_since_epoch_), OWED_TICKS * per_tick);
    released_since_epoch_ = due;
    show_due();
  }
  schedule_tick();
}

void FramePacer::show_due() {
  while (to_show_ > 0 && !held_.empty()) {
    const SharedFrame frame = std::move(held_.front());
    held_.pop_front();
    --to_show_;
    events_.frame_shown(frame);
  }
  // What is still owed comes in as the link reads it.
  const std::uint64_t coming = source_.frames_to_come().value_or(to_show_);
  if (to_show_ > coming) source_.read_more(to_show_ - coming);
}

void FramePacer::frame_read(const SharedFrame& frame) {
  if (command_frames_ > 0) --command_frames_;
  if (ending_ && pace_.paused) return changed();  // the server finishing; a pause shows nothing more
  if ((ending_ || pace_.per_second == 0) && !pace_.paused && held_.empty()) {
    events_.frame_shown(frame);
    return;
  }
  held_.push_back(frame);
  show_due();
  if (!held_.empty()) changed();  // the pages say how many are held; a frame shown at once changes nothing
}

void FramePacer::command_written() {
  if (ending_ || !source_.frames_to_come()) return;                    // reading freely: frames come anyway
  if (held_.size() + *source_.frames_to_come() >= HELD_LIMIT) return;  // the pacer waits for a step
  ++command_frames_;
  source_.read_more(1);
}

void FramePacer::end_written() {
  ending_ = true;
  to_show_ = 0;
  if (pace_.paused) held_.clear();
  apply_to_link();
  if (!pace_.paused) {
    to_show_ = held_.size();
    show_due();
  }
  changed();
}

void FramePacer::changed() { events_.pace_changed(); }

}  // namespace viewer
