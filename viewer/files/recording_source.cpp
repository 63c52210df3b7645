#include "viewer/files/recording_source.h"

#include <algorithm>
#include <boost/asio/post.hpp>

namespace viewer {

namespace asio = boost::asio;

namespace {
// A probe's history is read this many frames at a time, so that frames asked for meanwhile
// wait for no more than a piece.
constexpr std::uint64_t HISTORY_PIECE = 4096;
}  // namespace

// The cell being read for its history; its values are filled on the reader thread, a piece at
// a time, and looked at on the reading thread only between pieces.
struct RecordingSource::HistoryRead {
  std::size_t cell;
  std::vector<std::uint8_t> values;
  std::uint64_t done = 0;
};

RecordingSource::RecordingSource(asio::io_context& io, Events& events)
    : FrameSource(0, events), io_(io), pool_(FramePool::create(io)) {}

RecordingSource::~RecordingSource() {
  stopped_ = true;
  reader_thread_.join();
}

std::string RecordingSource::open(const std::filesystem::path& path) {
  std::string error = reader_.open(path);
  frames_ = error.empty() ? reader_.frames() : 0;
  return error;
}

void RecordingSource::start() {
  started_ = true;
  read_if_allowed();
}

void RecordingSource::stop() {
  stopped_ = true;
  current_generation_ = ++generation_;
}

// A read in flight is left to come back, stale: only then is the frame asked for read, so
// that a burst of moves holds one read and one block, not one for each.
bool RecordingSource::seek(std::uint64_t position) {
  if (failed_ || stopped_ || position < 1 || position > frames_) return false;
  current_generation_ = ++generation_;
  next_position_ = position;
  end_told_ = false;
  read_if_allowed();
  return true;
}

void RecordingSource::read_if_allowed() {
  if (!started_ || failed_ || stopped_ || reading_ || delivering() || !allowance_left()) return;
  if (at_end()) {
    if (end_told_) return;
    end_told_ = true;
    // Told from the I/O loop: the pacer that asked for the frame is still in its call.
    asio::post(io_, [this, generation = generation_] {
      if (generation == generation_ && !stopped_) events().frames_ended();
    });
    return;
  }
  reading_ = true;
  reading_generation_ = generation_;
  asio::post(
      reader_thread_, [this, generation = generation_, position = next_position_, block = pool_->take()]() mutable {
        if (stopped_) return;
        std::string error;
        if (generation == current_generation_) error = reader_.read_frame(position - 1, block->bytes);
        asio::post(io_, [this, generation, position, error = std::move(error), block = std::move(block)]() mutable {
          frame_done(generation, position, error, std::move(block));
        });
      });
}

void RecordingSource::frame_done(std::uint64_t generation, std::uint64_t position, const std::string& error,
                                 std::unique_ptr<FrameBlock> block) {
  reading_ = false;
  if (stopped_) return;
  if (generation != generation_) return read_if_allowed();  // moved meanwhile: the frame moved to is read now
  if (!error.empty()) return fail(error);
  next_position_ = position + 1;
  block->number = ++frames_received_;
  block->iteration = position;
  hand_on(pool_->share(std::move(block)));  // no read starts inside: this one is handed on first
  read_if_allowed();
}

void RecordingSource::read_history(std::size_t cell, const HistoryAsks::Asker& asker, HistoryDone done) {
  if (failed_ || stopped_) return;
  if (auto dropped = history_asks_.add(cell, asker, std::move(done))) {
    dropped->answer(HistoryAsks::why_dropped(dropped->cell), {});
  }
  read_history_piece();
}

// On the reading thread: the next piece of the cell being read, or of the next one asked for; a
// cell that nobody waits for any more is left where it is.
void RecordingSource::read_history_piece() {
  if (failed_ || stopped_ || reading_history_) return;
  if (history_ && !history_asks_.wanted(history_->cell)) history_.reset();
  if (!history_) {
    const auto cell = history_asks_.next();
    if (!cell) return;
    history_ = std::make_shared<HistoryRead>(HistoryRead{*cell, std::vector<std::uint8_t>(frames_), 0});
  }
  reading_history_ = true;
  asio::post(reader_thread_, [this, read = history_] {
    if (stopped_) return;
    const std::uint64_t count = std::min<std::uint64_t>(HISTORY_PIECE, read->values.size() - read->done);
    std::string error =
        reader_.read_cell(read->cell, read->done, std::span<std::uint8_t>(read->values.data() + read->done, count));
    asio::post(io_, [this, error = std::move(error), count] { history_piece_done(error, count); });
  });
}

void RecordingSource::history_piece_done(const std::string& error, std::uint64_t count) {
  reading_history_ = false;
  if (stopped_) return;
  if (!error.empty()) return fail(error);
  history_->done += count;
  if (history_->done == history_->values.size()) {
    const std::shared_ptr<HistoryRead> read = std::move(history_);
    for (const HistoryDone& answer : history_asks_.take(read->cell)) answer({}, read->values);
  }
  read_history_piece();
}

void RecordingSource::fail(const std::string& reason) {
  if (failed_) return;
  failed_ = true;
  events().frames_failed(reason);
}

}  // namespace viewer
