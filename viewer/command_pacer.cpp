/*
 * Keeps the queue of commands and a single gate, send_when_allowed(), that lets the front one out.
 * A submitted command, an arriving frame, the gap timer and a finished write each try the gate,
 * which simply returns while a condition is unmet. The flags have no lock, so calls must come from
 * the thread that runs the io_context.
 */
#include "viewer/command_pacer.h"

#include "viewer/wire_format.h"

namespace viewer {

using boost::system::error_code;

CommandPacer::CommandPacer(boost::asio::io_context& io, ServerLink& link) : link_(link), gap_timer_(io) {}

const char* CommandPacer::explain(Submitted result) {
  switch (result) {
    case Submitted::queued: return "queued";
    case Submitted::queue_full: return "too many commands are waiting to be sent; try again in a moment";
    case Submitted::stopping: return "the server is stopping and takes no more commands";
    case Submitted::server_gone: return "the server is not connected";
  }
  return "refused";
}

CommandPacer::Submitted CommandPacer::submit(std::string command) {
  if (gone_) return Submitted::server_gone;
  if (end_taken_) return Submitted::stopping;
  // Counts only what waits: a command being written has already left the queue.
  if (waiting_.size() >= QUEUE_LIMIT) return Submitted::queue_full;
  if (command == STOP_COMMAND) end_taken_ = true;
  waiting_.push_back(std::make_shared<const std::string>(std::move(command)));
  send_when_allowed();
  return Submitted::queued;
}

CommandPacer::Submitted CommandPacer::stop_now() {
  if (gone_) return Submitted::server_gone;
  if (end_taken_) return Submitted::stopping;
  // Also makes room, so "end" cannot be refused as queue_full. A command already being written
  // still goes out.
  waiting_.clear();
  return submit(STOP_COMMAND);
}

void CommandPacer::frame_arrived() {
  first_frame_seen_ = true;
  frame_since_write_ = true;
  if (!waiting_.empty()) send_when_allowed();
}

void CommandPacer::server_gone() {
  gone_ = true;
  waiting_.clear();
  gap_timer_.cancel();
}

void CommandPacer::send_when_allowed() {
  if (gone_ || writing_ || waiting_.empty() || timer_armed_) return;
  if (!first_frame_seen_ || !frame_since_write_) return;  // frame_arrived() calls again

  const auto allowed_at = last_written_ + COMMAND_GAP;
  // If a write ends at 0 ms and a frame comes at 20 ms, the timer is set for 50 ms; a frame at 70
  // ms sends at once.
  if (std::chrono::steady_clock::now() < allowed_at) {
    timer_armed_ = true;
    gap_timer_.expires_at(allowed_at);
    gap_timer_.async_wait([this](const error_code& error) {
      timer_armed_ = false;
      if (!error) send_when_allowed();
    });
    return;
  }

  auto command = waiting_.front();
  waiting_.pop_front();
  writing_ = true;
  // The callback's copy of the pointer keeps the text alive until on_sent has had it.
  link_.send(command, [this, command](const error_code& error) {
    writing_ = false;
    last_written_ = std::chrono::steady_clock::now();
    // Cleared when the write ends, so a frame that came during the write does not count.
    frame_since_write_ = false;
    if (on_sent) on_sent(*command, error);
    if (waiting_.empty()) {
      if (on_idle) on_idle();
    } else {
      send_when_allowed();
    }
  });
}

}  // namespace viewer
