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

struct RecordingSource::HistoryJob {
  std::size_t cell;
  std::vector<std::uint8_t> values;
  std::uint64_t done = 0;
  HistoryDone on_done;
};

RecordingSource::RecordingSource(asio::io_context& io, Events& events)
    : FrameSource(0), io_(io), events_(events), pool_(FramePool::create(io)) {}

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

bool RecordingSource::seek(std::uint64_t position) {
  if (failed_ || stopped_ || position < 1 || position > frames_) return false;
  current_generation_ = ++generation_;
  reading_ = false;
  next_position_ = position;
  end_told_ = false;
  read_if_allowed();
  return true;
}

void RecordingSource::read_if_allowed() {
  if (!started_ || failed_ || stopped_ || reading_ || delivering_ || !allowance_left()) return;
  if (at_end()) {
    if (end_told_) return;
    end_told_ = true;
    // Told from the I/O loop: the pacer that asked for the frame is still in its call.
    asio::post(io_, [this, generation = generation_] {
      if (generation == generation_ && !stopped_) events_.recording_at_end();
    });
    return;
  }
  reading_ = true;
  asio::post(
      reader_thread_, [this, generation = generation_, position = next_position_, block = pool_->take()]() mutable {
        if (stopped_) return;
        std::string error = reader_.read_frame(position - 1, block->bytes);
        asio::post(io_, [this, generation, position, error = std::move(error), block = std::move(block)]() mutable {
          frame_done(generation, position, error, std::move(block));
        });
      });
}

void RecordingSource::frame_done(std::uint64_t generation, std::uint64_t position, const std::string& error,
                                 std::unique_ptr<FrameBlock> block) {
  if (generation != generation_ || stopped_) return;  // moved or stopped meanwhile
  reading_ = false;
  if (!error.empty()) return fail(error);
  frame_taken();
  next_position_ = position + 1;
  block->number = ++frames_received_;
  block->iteration = position;
  delivering_ = true;  // a handler that allows more reading starts no read before this one is handed on
  events_.recording_frame_read(pool_->share(std::move(block)));
  delivering_ = false;
  read_if_allowed();
}

void RecordingSource::read_history(std::size_t cell, HistoryDone done) {
  auto job = std::make_shared<HistoryJob>();
  job->cell = cell;
  job->on_done = std::move(done);
  job->values.resize(frames_);
  asio::post(reader_thread_, [this, job] { read_history_piece(job); });
}

// On the reader thread: a piece, then the next one behind whatever frames were asked for meanwhile.
void RecordingSource::read_history_piece(const std::shared_ptr<HistoryJob>& job) {
  if (stopped_) return;
  const std::uint64_t count = std::min<std::uint64_t>(HISTORY_PIECE, job->values.size() - job->done);
  const std::string error =
      reader_.read_cell(job->cell, job->done, std::span<std::uint8_t>(job->values.data() + job->done, count));
  job->done += count;
  if (error.empty() && job->done < job->values.size()) {
    asio::post(reader_thread_, [this, job] { read_history_piece(job); });
    return;
  }
  asio::post(io_, [this, job, error] {
    if (stopped_) return;
    if (!error.empty()) return fail(error);
    job->on_done({}, job->values);
  });
}

void RecordingSource::fail(const std::string& reason) {
  if (failed_) return;
  failed_ = true;
  events_.recording_failed(reason);
}

}  // namespace viewer
