/*
 * Joins the server link, the command pacer and the script for a live run: their callbacks arrive
 * here and become reports, pacing and shutdown decisions. The first frame cancels the wait begun
 * on reaching the server and sets the script going, which moves on again whenever the pacer's
 * commands are done. Both ways a stream can end meet in closed(), which chooses between shutting
 * down and staying up.
 */
#include "viewer/app/live_run.h"

#include "viewer/console/program_output.h"
#include "wire/wire.h"

namespace viewer {

using boost::system::error_code;

// Members are built in the order the class declares them, so link_ must stay declared ahead of
// command_pacer_, reports_ and script_, which take it or its address here.
LiveRun::LiveRun(boost::asio::io_context& io, const ViewerOptions& options, FrameSource::Events& frames, FrameHub& hub,
                 FramePacer& frame_pacer, Shutdown& shutdown)
    : io_(io),
      options_(options),
      hub_(hub),
      frame_pacer_(frame_pacer),
      shutdown_(shutdown),
      link_(io, options.host, options.port, options.connect_wait, frames, *this),
      command_pacer_(io, link_, *this),
      reports_(hub, link_.address()),
      script_(io, options, link_, command_pacer_, shutdown),
      first_frame_timer_(io) {}

int LiveRun::prepare() { return script_.prepare() ? 0 : 1; }

void LiveRun::start() {
  frame_pacer_.set_speed(options_.pace);
  show_pace(hub_, frame_pacer_);
  reports_.connecting();
  if (!options_.has_script_actions()) link_.keep_trying();
  link_.start();
}

void LiveRun::server_reached() {
  reports_.reached();
  first_frame_timer_.expires_after(options_.connect_wait);
  first_frame_timer_.async_wait([this](const error_code& error) {
    // Cancelling the timer gives an error here, but a handler already queued when the frame came
    // gets none, hence the separate first-frame test.
    if (error || reports_.first_frame_seen() || shutdown_.under_way()) return;
    reports_.no_first_frame();
    if (options_.has_script_actions()) shutdown_.begin(1);
  });
}

void LiveRun::frame_read() {
  if (!reports_.first_frame_seen()) {
    first_frame_timer_.cancel();
    reports_.first_frame();
    script_.advance();
  }
  command_pacer_.frame_arrived();
}

void LiveRun::frame_shown(const SharedFrame& frame) { script_.frame_shown(frame); }

void LiveRun::stall_changed(bool stalled) {
  if (!shutdown_.under_way()) reports_.stall_changed(stalled);
}

void LiveRun::still_connecting() { reports_.not_up_yet(); }

// Between two frames the server only closes once it is reached: there is no reason to give.
void LiveRun::frames_ended() { closed(true, {}); }

void LiveRun::frames_failed(const std::string& reason) { closed(false, reason); }

void LiveRun::closed(bool clean, const std::string& reason) {
  if (shutdown_.under_way()) {
    // The server has taken the viewer's leaving; only the pages' close messages are left.
    if (!options_.serve_page) io_.stop();
    return;
  }
  command_pacer_.server_gone();
  const bool as_asked = reports_.closed(clean, reason, link_.frames_received());
  const bool script = options_.has_script_actions();
  // Tested before as_asked, so a scripted run that was asked to stop passes 1 even if the close
  // was expected.
  if (shutdown_.asked_to_stop()) return shutdown_.begin(script ? 1 : 0);
  if (script) {
    // "end" goes out only once all else is done, and only then is a close expected.
    if (!as_asked && reports_.ever_reached()) complain("the server went away before the script was done");
    return shutdown_.begin(as_asked ? 0 : 1);
  }
  if (!reports_.ever_reached()) return shutdown_.begin(1);
  say("The page stays up to show the last frame; press Ctrl-C to quit.");
}

void LiveRun::command_sent(const std::string& command, const error_code& error) {
  reports_.command_sent(command, error);
  if (error) return;
  // The stop command is reported to the frame pacer and the reports as the end, never as an
  // ordinary command.
  if (command != STOP_COMMAND) return frame_pacer_.command_written();
  frame_pacer_.end_written();
  reports_.end_written();
}

void LiveRun::commands_done() { script_.advance(); }

}  // namespace viewer
