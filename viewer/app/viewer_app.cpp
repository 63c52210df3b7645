#include "viewer/app/viewer_app.h"

#include <boost/asio/ip/host_name.hpp>
#include <boost/asio/post.hpp>
#include <iostream>

#include "viewer/files/output_file.h"
#include "viewer/files/png_writer.h"
#include "viewer/web/access_token.h"
#include "wire/wire.h"

namespace viewer {

namespace asio = boost::asio;
using boost::system::error_code;

namespace {
// After a request to stop, how long the server gets to finish its iteration and close.
constexpr std::chrono::seconds END_WAIT{5};
// Time for the pages' close messages to go out before the viewer exits.
constexpr std::chrono::milliseconds CLOSE_GRACE{200};

// The detail of the stopping state, set when "end" is written and again after a stall.
constexpr const char* STOPPING_DETAIL = "asked the server to end; it finishes its step and closes";

void say(const std::string& line) { std::cout << line << std::endl; }
void complain(const std::string& line) { std::cerr << "heatplate-view: " << line << std::endl; }
}  // namespace

ViewerApp::ViewerApp(ViewerOptions options)
    : options_(std::move(options)),
      link_(io_, options_.host, options_.port, options_.connect_wait),
      pacer_(io_, link_),
      time_(io_, link_),
      stop_timer_(io_),
      first_frame_timer_(io_) {}

int ViewerApp::run() {
  if (options_.snapshot) {
    if (const std::string error = check_writable(*options_.snapshot, "the snapshot"); !error.empty()) {
      complain(error);
      return 1;
    }
  }
  if (options_.record) {
    frames_to_record_ = options_.frames.value_or(0);
    if (const std::string error = recorder_.open(*options_.record, frames_to_record_); !error.empty()) {
      complain(error);
      return 1;
    }
  }
  if (options_.serve_page && !serve_page()) return 1;

  pacer_.on_sent = [this](const std::string& command, const error_code& error) { on_command_sent(command, error); };
  pacer_.on_idle = [this] { advance_script(); };
  time_.on_show = [this](const SharedFrame& frame) { on_frame_shown(frame); };
  time_.on_change = [this] { on_pace_changed(); };
  time_.set_speed(options_.pace);
  on_pace_changed();
  // Ctrl-C and the console's close, on a thread of the platform's: handled on the I/O thread.
  stop_requests_.emplace([this] { asio::post(io_, [this] { on_stop_asked(); }); });

  say("Connecting to the server at " + link_.address() + "...");
  hub_.set_state(ServerState::connecting, "waiting for the server at " + link_.address());
  if (!options_.has_script_actions()) {
    link_.keep_trying([this] { say("The server at " + link_.address() + " is not up yet; the page waits for it."); });
  }
  link_.watch_for_stalls([this](bool stalled) { on_stall_changed(stalled); });
  link_.start({[this] { on_connected(); }, [this](const SharedFrame& frame) { on_frame_read(frame); },
               [this](bool clean, const std::string& reason) { on_closed(clean, reason); }});

  io_.run();
  file_writer_.join();
  if (options_.record && !recording_done_) {
    // Cut short: the header is made to say how many frames there are, so the file still loads.
    const std::string error = recorder_.finish();
    complain(error.empty()
                 ? "the recording in " + utf8_of(*options_.record) + " has only " +
                       std::to_string(recorder_.written()) + " of " + std::to_string(*options_.frames) + " frames"
                 : error);
  }
  if (options_.serve_page) {
    say("Read " + std::to_string(link_.frames_received()) + " frames from the server and showed " +
        std::to_string(hub_.frames_sent()) + " of them on pages.");
  }
  // Only now may a console window that is being closed end the process.
  stop_requests_.reset();
  return exit_code_;
}

// Opens the page's address and prints what to open in a browser.
bool ViewerApp::serve_page() {
  if (options_.tokens_in_use()) {
    try {
      // A token given is used as it is; only a missing one is made (value_or would make both).
      access_ = {options_.token ? *options_.token : make_token(),
                 options_.watch_token ? *options_.watch_token : make_token()};
    } catch (const std::system_error& error) {
      complain(std::string("cannot make a token for the page: ") + error.what());
      return false;
    }
  }
  listener_ = std::make_shared<Listener>(io_, context_);
  if (const std::string error = listener_->open(options_.http); !error.empty()) {
    complain(error);
    return false;
  }
  listener_->run();
  const auto served = listener_->local_endpoint();
  // These lines are the only place a token is ever printed.
  const std::string steer_query = access_.required() ? "?token=" + access_.steer : "";
  say("Open " + page_address(served) + steer_query + " in a browser to watch and steer the plate.");
  std::string shared_address = page_address(served);
  if (served.address().is_unspecified()) {
    error_code no_name;
    const std::string name = asio::ip::host_name(no_name);
    if (!no_name && !name.empty()) shared_address = "http://" + name + ":" + std::to_string(served.port()) + "/";
    say("It is served on every address of this machine: from elsewhere, open " + shared_address + steer_query +
        " (or use the machine's address with port " + std::to_string(served.port()) + ").");
  }
  if (access_.required()) {
    say("Watch only (the plate and plots, no steering): " + shared_address + "?token=" + access_.watch);
  }
  return true;
}

// A server that serves another client still completes a connection (in its listening
// socket's backlog) and then sends nothing: the viewer is connected only once frames come.
void ViewerApp::on_connected() {
  ever_connected_ = true;
  say("Reached the server at " + link_.address() + "; waiting for its first frame...");
  hub_.set_state(ServerState::connecting, "the server at " + link_.address() + " has sent no frame yet");
  first_frame_timer_.expires_after(options_.connect_wait);
  first_frame_timer_.async_wait([this](const error_code& error) {
    if (error || first_frame_seen_ || shutting_down_) return;
    const std::string why = "the server at " + link_.address() + " has sent no frame since it took the connection: " +
                            "it is probably serving another client";
    complain(why);
    hub_.set_state(ServerState::connecting, why);
    if (options_.has_script_actions()) shut_down(1);
  });
}

void ViewerApp::on_first_frame() {
  first_frame_seen_ = true;
  first_frame_timer_.cancel();
  say("Connected to the server at " + link_.address() + ".");
  show_running();
  advance_script();
}

void ViewerApp::show_running() {
  hub_.set_state(ServerState::running, "connected to the server at " + link_.address());
}

// Before the first frame the wait for it has its own timer (on_connected). A stall is told
// once and the run goes on: a server that only hung for a while is not given up on.
void ViewerApp::on_stall_changed(bool stalled) {
  if (shutting_down_ || !first_frame_seen_) return;
  const ServerState state = hub_.state();
  if (stalled) {
    if (state != ServerState::running && state != ServerState::stopping) return;
    const std::string quiet = "has sent nothing for " + std::to_string(STALL_AFTER.count()) + " s";
    complain("the server " + quiet);
    stalled_from_ = state;
    hub_.set_state(ServerState::stalled, "the server at " + link_.address() + " " + quiet + "; waiting for it");
    return;
  }
  if (state != ServerState::stalled) return;
  say("The server is sending again.");
  if (stalled_from_ == ServerState::stopping) return hub_.set_state(ServerState::stopping, STOPPING_DETAIL);
  show_running();
}

void ViewerApp::on_frame_read(const SharedFrame& frame) {
  if (shutting_down_) return;  // draining until the server closes
  if (!first_frame_seen_) on_first_frame();
  pacer_.frame_arrived();
  time_.frame_read(frame);
}

void ViewerApp::on_pace_changed() {
  hub_.set_in_order(time_.in_order());
  hub_.set_pace_message("pace " + time_.pace().text() + " " + std::to_string(link_.frames_received()));
}

void ViewerApp::on_frame_shown(const SharedFrame& frame) {
  if (shutting_down_) return;
  hub_.publish(frame);
  last_shown_ = frame->number;
  if (options_.record) record(frame);

  if (options_.snapshot && !snapshot_started_ && frame->number > options_.snapshot_after) {
    snapshot_started_ = true;
    asio::post(file_writer_, [this, frame] {
      const std::string error = write_frame_png(*options_.snapshot, frame->bytes);
      asio::post(io_, [this, error, number = frame->number] { on_snapshot_written(error, number); });
    });
  }
  if (options_.frames && frame->number == *options_.frames) advance_script();
}

void ViewerApp::record(const SharedFrame& frame) {
  if (frames_to_record_ == 0 || frame->number % options_.record_every != 0) return;
  --frames_to_record_;
  ++recordings_pending_;
  asio::post(file_writer_, [this, frame] {
    std::string error = recorder_.append(*frame);
    if (error.empty() && recorder_.written() == options_.frames) error = recorder_.finish();
    asio::post(io_, [this, error] { on_frame_recorded(error); });
  });
}

void ViewerApp::on_frame_recorded(const std::string& error) {
  --recordings_pending_;
  if (!error.empty()) {
    complain(error);
    return shut_down(1);
  }
  if (frames_to_record_ > 0 || recordings_pending_ > 0 || recording_done_) return;
  recording_done_ = true;
  say("Recorded " + std::to_string(*options_.frames) + " frames to " + utf8_of(*options_.record) + ".");
  advance_script();
}

void ViewerApp::on_snapshot_written(const std::string& error, std::uint64_t frame_number) {
  if (!error.empty()) {
    complain(error);
    return shut_down(1);
  }
  snapshot_written_ = true;
  say("Wrote frame " + std::to_string(frame_number) + " to " + utf8_of(*options_.snapshot) + ".");
  advance_script();
}

void ViewerApp::on_command_sent(const std::string& command, const error_code& error) {
  if (error) {
    complain("could not send \"" + command + "\": " + error.message());
    return;
  }
  say("Sent \"" + command + "\" to the server.");
  if (command != STOP_COMMAND) time_.command_written();
  if (command == STOP_COMMAND) {
    time_.end_written();
    end_written_ = true;
    hub_.set_state(ServerState::stopping, STOPPING_DETAIL);
  }
}

void ViewerApp::advance_script() {
  if (!options_.has_script_actions() || shutting_down_ || stopping_on_request_) return;
  // Commands one at a time, so the page's commands keep their own place in the pacer's queue.
  if (!link_.connected() || !pacer_.idle()) return;
  if (next_command_ < options_.commands.size()) {
    pacer_.submit(options_.commands[next_command_++]);
    return;
  }
  if (!script_goals_met()) return;  // a frame or the snapshot calls again
  // "end" comes last, once everything else is done; then the script ends with the close.
  if (options_.end) {
    if (!pacer_.end_taken()) pacer_.submit(STOP_COMMAND);
    return;
  }
  shut_down(0);
}

bool ViewerApp::script_goals_met() const {
  const bool snapshot_done = !options_.snapshot || snapshot_written_;
  const bool commands_done = next_command_ == options_.commands.size() && pacer_.idle();
  const bool frames_done = !options_.frames || (options_.record ? recording_done_ : last_shown_ >= *options_.frames);
  return snapshot_done && commands_done && frames_done;
}

void ViewerApp::on_closed(bool clean, const std::string& reason) {
  if (shutting_down_) {
    // The server has taken the viewer's leaving; only the pages' close messages are left.
    if (!options_.serve_page) io_.stop();
    return;
  }
  pacer_.server_gone();
  const std::string frames = std::to_string(link_.frames_received());
  std::string message;
  if (!ever_connected_) {
    message = reason;
  } else if (clean && end_written_) {
    message = "The server has ended after " + frames + " frames, as asked.";
  } else if (clean) {
    // Only "end" asks it to close: it stopped by itself, or was stopped or killed.
    message = "The server closed the connection after " + frames +
              " frames without being asked to end: it ended by itself or crashed.";
  } else {
    message = "The connection to the server was lost after " + frames + " frames: " + reason + ".";
  }
  hub_.set_state(ServerState::ended, message);
  if (clean && end_written_) {
    say(message);
  } else {
    complain(message);
  }

  if (stopping_on_request_) return shut_down(options_.has_script_actions() ? 1 : 0);
  if (options_.has_script_actions()) {
    // "end" goes out only once all else is done, and only then is a close expected.
    const bool ok = clean && end_written_;
    if (!ok && ever_connected_) complain("the server went away before the script was done");
    return shut_down(ok ? 0 : 1);
  }
  if (!ever_connected_) return shut_down(1);
  say("The page stays up to show the last frame; press Ctrl-C to quit.");
}

// A second request stops at once.
void ViewerApp::on_stop_asked() {
  if (shutting_down_) return;
  if (stopping_on_request_ || !link_.connected()) return shut_down(options_.has_script_actions() ? 1 : 0);
  stopping_on_request_ = true;
  say("Stopping: asking the server to end...");
  pacer_.stop_now();
  stop_timer_.expires_after(END_WAIT);
  stop_timer_.async_wait([this](const error_code& wait_error) {
    if (wait_error) return;
    complain("the server did not close in time; leaving it");
    shut_down(1);
  });
}

void ViewerApp::shut_down(int exit_code) {
  if (shutting_down_) return;
  shutting_down_ = true;
  exit_code_ = exit_code;
  if (listener_) listener_->stop();
  hub_.shut_all();
  pacer_.server_gone();
  link_.stop_sending();
  stop_timer_.expires_after(CLOSE_GRACE);
  stop_timer_.async_wait([this](const error_code&) { io_.stop(); });
}

}  // namespace viewer
