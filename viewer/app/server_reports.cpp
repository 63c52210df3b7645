#include "viewer/app/server_reports.h"

#include "viewer/console/program_output.h"
#include "viewer/run/server_link.h"

namespace viewer {

namespace {
// The detail of the stopping state, set when "end" is written and again after a stall.
constexpr const char* STOPPING_DETAIL = "asked the server to end; it finishes its step and closes";
}  // namespace

void ServerReports::connecting() {
  say("Connecting to the server at " + address_ + "...");
  hub_.set_state(ServerState::connecting, "waiting for the server at " + address_);
}

void ServerReports::not_up_yet() { say("The server at " + address_ + " is not up yet; the page waits for it."); }

void ServerReports::reached() {
  ever_reached_ = true;
  say("Reached the server at " + address_ + "; waiting for its first frame...");
  hub_.set_state(ServerState::connecting, "the server at " + address_ + " has sent no frame yet");
}

void ServerReports::no_first_frame() {
  const std::string why = "the server at " + address_ +
                          " has sent no frame since it took the connection: " + "it is probably serving another client";
  complain(why);
  hub_.set_state(ServerState::connecting, why);
}

void ServerReports::first_frame() {
  first_frame_seen_ = true;
  // The state first: a page that opens once the line is out is told the run is on (the
  // hub takes the state before any page that joins after it).
  show_running();
  say("Connected to the server at " + address_ + ".");
}

void ServerReports::show_running() { hub_.set_state(ServerState::running, "connected to the server at " + address_); }

// Before the first frame the wait for it has its own report (no_first_frame).
void ServerReports::stall_changed(bool stalled) {
  if (!first_frame_seen_) return;
  const ServerState state = hub_.state();
  if (stalled) {
    if (state != ServerState::running && state != ServerState::stopping) return;
    // The link tells of a stall STALL_AFTER after the last byte.
    complain("the server has sent nothing for " + std::to_string(STALL_AFTER.count()) + " s");
    stalled_from_ = state;
    hub_.set_stalled("the server at " + address_ + " has sent nothing", std::chrono::steady_clock::now() - STALL_AFTER);
    return;
  }
  if (state != ServerState::stalled) return;
  say("The server is sending again.");
  if (stalled_from_ == ServerState::stopping) return hub_.set_state(ServerState::stopping, STOPPING_DETAIL);
  show_running();
}

void ServerReports::command_sent(const std::string& command, const boost::system::error_code& error) {
  if (error) {
    complain("could not send \"" + command + "\": " + error.message());
    return;
  }
  say("Sent \"" + command + "\" to the server.");
}

void ServerReports::end_written() {
  end_written_ = true;
  hub_.set_state(ServerState::stopping, STOPPING_DETAIL);
}

bool ServerReports::closed(bool clean, const std::string& reason, std::uint64_t frames) {
  const std::string count = std::to_string(frames);
  std::string message;
  if (!ever_reached_) {
    message = reason;
  } else if (clean && end_written_) {
    message = "The server has ended after " + count + " frames, as asked.";
  } else if (clean) {
    // Only "end" asks it to close: it stopped by itself, or was stopped or killed.
    message = "The server closed the connection after " + count +
              " frames without being asked to end: it ended by itself or crashed.";
  } else {
    message = "The connection to the server was lost after " + count + " frames: " + reason + ".";
  }
  hub_.set_state(ServerState::ended, message);
  const bool as_asked = clean && end_written_;
  if (as_asked) {
    say(message);
  } else {
    complain(message);
  }
  return as_asked;
}

}  // namespace viewer
