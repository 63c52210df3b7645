/*
 * Runs a queue of commands through one gate, send_when_allowed, which hands the front one to the
 * link or returns without effect. Whatever may open the gate calls it again: a submission, a
 * frame, the gap timer or a finished write. The flags and the queue have no lock, so calls and
 * handlers must not overlap.
 */
#include "viewer/run/command_pacer.h"

#include <boost/asio/post.hpp>

#include "wire/wire.h"

namespace viewer {

using boost::system::error_code;

namespace {
constexpr const char* NOT_CONNECTED_TEXT = "the server is not connected";
}  // namespace

CommandPacer::CommandPacer(boost::asio::io_context& io, ServerLink& link, Events& events)
    : link_(link), events_(events), gap_timer_(io) {}

const char* CommandPacer::explain(Submitted result) {
  switch (result) {
    case Submitted::queued: return "queued";
    case Submitted::queue_full: return "too many commands are waiting to be sent; try again in a moment";
    case Submitted::stopping: return "the server is stopping and takes no more commands";
    case Submitted::server_gone: return NOT_CONNECTED_TEXT;
  }
  return "refused";
}

std::string CommandPacer::explain(const error_code& error) {
  if (error == COMMAND_DROPPED) return "dropped unsent, as the server was asked to end at once";
  if (error == COMMAND_NOT_CONNECTED) return NOT_CONNECTED_TEXT;
  return "the write to the server failed: " + error.message();
}

CommandPacer::Submitted CommandPacer::submit(std::string command, Done done) {
  if (gone_) return Submitted::server_gone;
  if (end_taken_) return Submitted::stopping;
  // Checked before end_taken_ is set, so an "end" refused for a full queue leaves the pacer taking
  // commands.
  if (waiting_.size() >= QUEUE_LIMIT) return Submitted::queue_full;
  if (command == STOP_COMMAND) end_taken_ = true;
  waiting_.push_back({std::make_shared<const std::string>(std::move(command)), std::move(done)});
  send_when_allowed();
  return Submitted::queued;
}

CommandPacer::Submitted CommandPacer::stop_now() {
  if (gone_) return Submitted::server_gone;
  if (end_taken_) return Submitted::stopping;
  // Emptying the queue also makes room, so the submit below cannot meet a full one. A command
  // already being written is no longer in waiting_ and finishes normally.
  drop_waiting(COMMAND_DROPPED);
  return submit(STOP_COMMAND);
}

void CommandPacer::frame_arrived() {
  first_frame_seen_ = true;
  frame_since_write_ = true;
  if (!waiting_.empty()) send_when_allowed();
}

void CommandPacer::server_gone() {
  // Set before the cancel: a timer handler already due to run without an error then finds gone_
  // and sends nothing.
  gone_ = true;
  drop_waiting(COMMAND_NOT_CONNECTED);
  gap_timer_.cancel();
}

void CommandPacer::drop_waiting(const error_code& why) {
  // Each Done is posted, not called here, since one that submits again would change waiting_
  // during this loop.
  for (Waiting& dropped : waiting_) {
    if (dropped.done)
      boost::asio::post(gap_timer_.get_executor(), [done = std::move(dropped.done), why] { done(why); });
  }
  waiting_.clear();
}

void CommandPacer::send_when_allowed() {
  if (gone_ || writing_ || waiting_.empty() || timer_armed_) return;
  if (!first_frame_seen_ || !frame_since_write_) return;  // frame_arrived() calls again

  // If a write ends at 1000 ms and a frame comes at 1020, the timer is set for 1050; a submission
  // at 1030 finds timer_armed_ and only queues.
  const auto allowed_at = last_written_ + COMMAND_GAP;
  if (std::chrono::steady_clock::now() < allowed_at) {
    timer_armed_ = true;
    gap_timer_.expires_at(allowed_at);
    gap_timer_.async_wait([this](const error_code& error) {
      timer_armed_ = false;
      if (!error) send_when_allowed();
    });
    return;
  }

  Waiting next = std::move(waiting_.front());
  waiting_.pop_front();
  writing_ = true;
  // A second pointer to the text, taken before `next` moves into the handler, which still needs
  // the command for command_sent.
  auto command = next.command;
  link_.send(std::move(command), [this, next = std::move(next)](const error_code& error) {
    writing_ = false;
    last_written_ = std::chrono::steady_clock::now();
    // Cleared when the write finishes, so frames that came during it do not count. It precedes the
    // callbacks, so a command submitted from one waits for a new frame.
    frame_since_write_ = false;
    // A write cut off by the link's close is a command lost to the server going away.
    const error_code outcome = error && gone_ ? COMMAND_NOT_CONNECTED : error;
    if (next.done) next.done(outcome);
    events_.command_sent(*next.command, outcome);
    // A callback above may have submitted more; commands_done then waits for that too.
    if (waiting_.empty()) {
      events_.commands_done();
    } else {
      send_when_allowed();
    }
  });
}

}  // namespace viewer
