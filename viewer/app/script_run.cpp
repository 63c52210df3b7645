/*
 * Carries out the command line's script on two threads. The reading thread picks frames, submits
 * commands and holds the progress flags; file_writer_ encodes and writes, then posts each result
 * back to io_, so the flags need no lock. Finished writes and the frame that --frames names call
 * advance, which takes at most one step per call and ends the viewer once the goals are met. After
 * the loop, finish settles a recording cut short.
 */
#include "viewer/app/script_run.h"

#include <boost/asio/post.hpp>

#include "viewer/console/program_output.h"
#include "viewer/files/output_file.h"
#include "viewer/picture/png_writer.h"
#include "wire/wire.h"

namespace viewer {

namespace asio = boost::asio;

ScriptRun::ScriptRun(asio::io_context& io, const ViewerOptions& options, ServerLink& link, CommandPacer& commands,
                     Shutdown& shutdown)
    : io_(io), options_(options), link_(link), commands_(commands), shutdown_(shutdown) {}

bool ScriptRun::prepare() {
  if (options_.snapshot) {
    if (const std::string error = snapshot_file_.open(*options_.snapshot, "the snapshot"); !error.empty()) {
      complain(error);
      return false;
    }
  }
  if (options_.record) {
    frames_to_record_ = options_.frames.value_or(0);
    if (const std::string error = recorder_.open(*options_.record, frames_to_record_); !error.empty()) {
      complain(error);
      return false;
    }
  }
  return true;
}

void ScriptRun::frame_shown(const SharedFrame& frame) {
  last_shown_ = frame->number;
  if (options_.record) record(frame);
  // With snapshot_after at 10 this takes frame 11, or the next one shown if 11 is not. Later
  // frames pass the number test too, so snapshot_started_ keeps it to one.
  if (options_.snapshot && !snapshot_started_ && frame->number > options_.snapshot_after) {
    snapshot_started_ = true;
    asio::post(file_writer_, [this, frame] {
      std::string error = write_frame_png(snapshot_file_.stream(), frame->bytes, options_.snapshot_view);
      if (!error.empty()) {
        error = "cannot write the snapshot to " + utf8_of(*options_.snapshot) + ": " + error;
        snapshot_file_.drop();
      } else {
        error = snapshot_file_.keep();
      }
      asio::post(io_, [this, error, number = frame->number] { snapshot_written(error, number); });
    });
  }
  if (options_.frames && frame->number == *options_.frames) advance();
}

void ScriptRun::record(const SharedFrame& frame) {
  // With record_every at 5, frames 5, 10, 15 and so on are taken until the count runs out.
  if (frames_to_record_ == 0 || frame->number % options_.record_every != 0) return;
  --frames_to_record_;
  ++recordings_pending_;
  asio::post(file_writer_, [this, frame] {
    std::string error = recorder_.append(*frame);
    // Finished in the same task as the last append, so a failure to finish is reported like a
    // failed write.
    if (error.empty() && recorder_.written() == options_.frames) error = recorder_.finish();
    asio::post(io_, [this, error] { frame_recorded(error); });
  });
}

void ScriptRun::frame_recorded(const std::string& error) {
  --recordings_pending_;
  if (recording_failed_) return;
  if (!error.empty()) {
    recording_failed_ = true;
    complain(error);
    return shutdown_.begin(1);
  }
  // The last frame handed over may still be waiting to be written, so both counts must reach 0.
  if (frames_to_record_ > 0 || recordings_pending_ > 0 || recording_done_) return;
  recording_done_ = true;
  say("Recorded " + std::to_string(*options_.frames) + " frames to " + utf8_of(*options_.record) + ".");
  advance();
}

void ScriptRun::snapshot_written(const std::string& error, std::uint64_t frame_number) {
  if (!error.empty()) {
    complain(error);
    return shutdown_.begin(1);
  }
  snapshot_written_ = true;
  say("Wrote frame " + std::to_string(frame_number) + " to " + utf8_of(*options_.snapshot) + ".");
  advance();
}

void ScriptRun::advance() {
  if (!options_.has_script_actions() || shutdown_.under_way() || shutdown_.asked_to_stop()) return;
  // Commands one at a time, so the page's commands keep their own place in the pacer's queue.
  if (!link_.connected() || !commands_.idle()) return;
  if (next_command_ < options_.commands.size()) {
    commands_.submit(options_.commands[next_command_++]);
    return;
  }
  if (!goals_met()) return;  // a frame or the snapshot calls again
  // "end" comes last, once everything else is done; then the script ends with the close.
  if (options_.end) {
    // advance can come here again before the server closes; end_taken keeps the command from being
    // submitted twice.
    if (!commands_.end_taken()) commands_.submit(STOP_COMMAND);
    return;
  }
  shutdown_.begin(0);
}

bool ScriptRun::goals_met() const {
  const bool snapshot_done = !options_.snapshot || snapshot_written_;
  const bool commands_done = next_command_ == options_.commands.size() && commands_.idle();
  // When recording, the goal counts recorded frames: 10 of them at every 5th need frame 50, so
  // having shown frame 10 is not enough.
  const bool frames_done = !options_.frames || (options_.record ? recording_done_ : last_shown_ >= *options_.frames);
  return snapshot_done && commands_done && frames_done;
}

void ScriptRun::finish() {
  // Queued writes end here, and only then may this thread use recorder_. The results they post to
  // the stopped loop are not handled, so recording_done_ can still be false after the last write;
  // is_open is asked as well.
  file_writer_.join();
  if (!options_.record || recording_done_ || !recorder_.is_open()) return;
  const std::string path = utf8_of(*options_.record);
  if (recorder_.written() == 0) {
    recorder_.discard();
    if (!recording_failed_) complain("no frame was recorded; " + path + " was not written");
    return;
  }
  // Cut short: the header is made to say how many frames there are, so the file still loads.
  const std::string error = recorder_.finish();
  if (!error.empty()) return complain(error);
  complain("the recording in " + path + " has only " + std::to_string(recorder_.written()) + " of " +
           std::to_string(*options_.frames) + " frames");
}

}  // namespace viewer
