#include "viewer/app/viewer_app.h"

#include <algorithm>
#include <boost/asio/executor_work_guard.hpp>
#include <optional>
#include <thread>

#include "viewer/app/page_serving.h"
#include "viewer/console/program_output.h"
#include "viewer/files/npy_reader.h"
#include "viewer/files/output_file.h"
#include "viewer/picture/png_writer.h"
#include "viewer/web/page_protocol.h"
#include "wire/wire.h"

namespace viewer {

using boost::system::error_code;

namespace {
// A few web threads, sized to the machine: beside the reading thread and the server's own
// two, half the cores do; four send a classroom's frames (bench/viewer_rate.sh --tabs).
constexpr unsigned MOST_WEB_THREADS = 4;
unsigned web_threads() { return std::clamp(std::thread::hardware_concurrency() / 2, 1U, MOST_WEB_THREADS); }

using ReadingKept = boost::asio::executor_work_guard<boost::asio::io_context::executor_type>;
}  // namespace

ViewerApp::ViewerApp(ViewerOptions options)
    : options_(std::move(options)),
      web_(web_threads()),
      link_(io_, options_.host, options_.port, options_.connect_wait, *this),
      hub_(web_.get_executor()),
      command_pacer_(io_, link_, *this),
      recording_(options_.replay ? std::make_unique<RecordingSource>(io_, static_cast<RecordingSource::Events&>(*this))
                                 : nullptr),
      frame_pacer_(io_, frame_source(), *this),
      reports_(hub_, link_.address()),
      shutdown_(io_, link_, command_pacer_, hub_, options_.has_script_actions()),
      script_(io_, options_, link_, command_pacer_, shutdown_),
      first_frame_timer_(io_) {}

FrameSource& ViewerApp::frame_source() {
  if (recording_) return *recording_;
  return link_;
}

std::shared_ptr<BusRelay> ViewerApp::make_relay() {
#ifdef HEATPLATE_HAVE_NATS
  if (options_.relay) {
    return std::make_shared<BusRelay>(
        io_, hub_, NatsSettings{*options_.relay, "heatplate-view relay", options_.bus_credentials}, options_.run_name);
  }
#endif
  return nullptr;
}

RunSteering& ViewerApp::run_steering() {
  if (relay_) return *relay_;
  return steering_;
}

bool ViewerApp::start_publishing() {
#ifdef HEATPLATE_HAVE_NATS
  if (!options_.publish) return true;
  publisher_ = std::make_shared<BusPublisher>(
      hub_, web_.get_executor(), steering_,
      NatsSettings{*options_.publish, "heatplate-view publisher", options_.bus_credentials}, options_.run_name);
  if (const std::string error = publisher_->start(); !error.empty()) {
    complain(error);
    return false;
  }
#endif
  return true;
}

// Once the web threads are done: what waits goes out, for a moment at most.
void ViewerApp::stop_publishing() {
#ifdef HEATPLATE_HAVE_NATS
  if (!publisher_) return;
  publisher_->stop();
  say("Published " + std::to_string(publisher_->frames_published()) + " frames on NATS.");
#endif
}

int ViewerApp::relay() {
#ifdef HEATPLATE_HAVE_NATS
  shutdown_.watch_for_requests();  // as in run(): before the page's address is shown
  auto listener = serve_page(web_.get_executor(), context_, access_, options_);
  if (!listener) {
    shutdown_.stop_watching();
    return 1;
  }
  shutdown_.stop_serving_then(std::move(listener));
  if (const std::string error = relay_->start(); !error.empty()) {
    complain(error);
    shutdown_.stop_watching();
    return 1;
  }
  const ReadingKept serving(io_.get_executor());  // as in run()
  io_.run();
  relay_->stop();
  web_.stop();
  web_.join();
  say("Relayed " + std::to_string(relay_->frames_relayed()) + " frames and showed " +
      std::to_string(hub_.frames_sent()) + " of them on pages, " + std::to_string(hub_.frames_deflated()) +
      " frames deflated for them.");
  shutdown_.stop_watching();
  return shutdown_.exit_code();
#else
  return EXIT_BAD_ARGUMENTS;  // options.cpp refuses --relay in such a build
#endif
}

int ViewerApp::run() {
  if (options_.relay) return relay();
  if (options_.replay) return options_.snapshot ? replay_snapshot() : replay();
  if (!script_.prepare()) return 1;
  // Before the page's address is shown: a Ctrl-C the moment it appears is a request to stop
  // like any other, not the end of the process.
  shutdown_.watch_for_requests();
  if (options_.serve_page) {
    auto listener = serve_page(web_.get_executor(), context_, access_, options_);
    if (!listener) {
      shutdown_.stop_watching();
      return 1;
    }
    shutdown_.stop_serving_then(std::move(listener));
  }
  if (!start_publishing()) {
    shutdown_.stop_watching();
    return 1;
  }
  frame_pacer_.set_speed(options_.pace);
  pace_changed();

  reports_.connecting();
  if (!options_.has_script_actions()) link_.keep_trying();
  link_.start();

  // The page's sessions are the web threads' work, not the reading thread's: while it is served
  // the reading thread stays up, with or without a server, until the shutdown stops it.
  std::optional<ReadingKept> serving;
  if (options_.serve_page) serving.emplace(io_.get_executor());
  io_.run();
  web_.stop();
  web_.join();
  stop_publishing();
  script_.finish();
  if (options_.serve_page) {
    say("Read " + std::to_string(link_.frames_received()) + " frames from the server and showed " +
        std::to_string(hub_.frames_sent()) + " of them on pages, " + std::to_string(hub_.frames_deflated()) +
        " frames deflated for them.");
  }
  shutdown_.stop_watching();
  return shutdown_.exit_code();
}

void ViewerApp::server_reached() {
  reports_.reached();
  first_frame_timer_.expires_after(options_.connect_wait);
  first_frame_timer_.async_wait([this](const error_code& error) {
    if (error || reports_.first_frame_seen() || shutdown_.under_way()) return;
    reports_.no_first_frame();
    if (options_.has_script_actions()) shutdown_.begin(1);
  });
}

void ViewerApp::frame_read(const SharedFrame& frame) {
  if (shutdown_.under_way()) return;  // draining until the server closes
  if (!reports_.first_frame_seen()) {
    first_frame_timer_.cancel();
    reports_.first_frame();
    script_.advance();
  }
  hub_.set_frames_read(link_.frames_received());
  command_pacer_.frame_arrived();
  frame_pacer_.frame_read(frame);
}

void ViewerApp::stall_changed(bool stalled) {
  if (!shutdown_.under_way()) reports_.stall_changed(stalled);
}

void ViewerApp::still_connecting() { reports_.not_up_yet(); }

void ViewerApp::link_closed(bool clean, const std::string& reason) {
  if (shutdown_.under_way()) {
    // The server has taken the viewer's leaving; only the pages' close messages are left.
    if (!options_.serve_page) io_.stop();
    return;
  }
  command_pacer_.server_gone();
  const bool as_asked = reports_.closed(clean, reason, link_.frames_received());
  const bool script = options_.has_script_actions();
  if (shutdown_.asked_to_stop()) return shutdown_.begin(script ? 1 : 0);
  if (script) {
    // "end" goes out only once all else is done, and only then is a close expected.
    if (!as_asked && reports_.ever_reached()) complain("the server went away before the script was done");
    return shutdown_.begin(as_asked ? 0 : 1);
  }
  if (!reports_.ever_reached()) return shutdown_.begin(1);
  say("The page stays up to show the last frame; press Ctrl-C to quit.");
}

void ViewerApp::command_sent(const std::string& command, const error_code& error) {
  reports_.command_sent(command, error);
  if (error) return;
  if (command != STOP_COMMAND) return frame_pacer_.command_written();
  frame_pacer_.end_written();
  reports_.end_written();
}

void ViewerApp::commands_done() { script_.advance(); }

void ViewerApp::frame_shown(const SharedFrame& frame) {
  if (shutdown_.under_way()) return;
  hub_.publish(frame);
  if (!recording_) script_.frame_shown(frame);
}

void ViewerApp::pace_changed() {
  hub_.set_in_order(frame_pacer_.in_order(), frame_pacer_.paced());
  hub_.set_run_held(frame_pacer_.pace().paused);
  hub_.set_pace_message(pace_message(frame_pacer_.pace(), frame_pacer_.frames_received()));
}

int ViewerApp::replay() {
  const std::string name = utf8_of(options_.replay->filename());
  if (const std::string error = recording_->open(*options_.replay); !error.empty()) {
    complain(error);
    return EXIT_BAD_ARGUMENTS;
  }
  // As in run(): before the page's address is shown.
  shutdown_.watch_for_requests();
  auto listener = serve_page(web_.get_executor(), context_, access_, options_);
  if (!listener) {
    shutdown_.stop_watching();
    return 1;
  }
  shutdown_.stop_serving_then(std::move(listener));
  if (!start_publishing()) {
    shutdown_.stop_watching();
    return 1;
  }
  const std::string frames = std::to_string(recording_->frames());
  hub_.set_recording_message(recording_message(recording_->frames(), name));
  hub_.set_state(ServerState::replaying, name + ": " + frames + " frames recorded; no server, no steering");
  // It opens on its first frame, held there: the page plays it on.
  frame_pacer_.set_speed(options_.pace_given() ? options_.pace : REPLAY_PACE);
  frame_pacer_.pause();
  pace_changed();
  recording_->start();
  frame_pacer_.seek(1);
  say("Replaying " + utf8_of(*options_.replay) + ": " + frames + " frames of 500 x 500.");

  const ReadingKept serving(io_.get_executor());  // as in run()
  io_.run();
  web_.stop();
  web_.join();
  stop_publishing();
  recording_->stop();
  say("Read " + std::to_string(recording_->frames_received()) + " frames of the recording and showed " +
      std::to_string(hub_.frames_sent()) + " of them on pages, " + std::to_string(hub_.frames_deflated()) +
      " frames deflated for them.");
  shutdown_.stop_watching();
  return shutdown_.exit_code();
}

int ViewerApp::replay_snapshot() {
  NpyReader reader;
  if (const std::string error = reader.open(*options_.replay); !error.empty()) {
    complain(error);
    return EXIT_BAD_ARGUMENTS;
  }
  if (options_.snapshot_after >= reader.frames()) {
    complain("--after " + std::to_string(options_.snapshot_after) + " asks for frame " +
             std::to_string(options_.snapshot_after + 1) + " of " + utf8_of(*options_.replay) + ", which has " +
             std::to_string(reader.frames()));
    return EXIT_BAD_ARGUMENTS;
  }
  OutputFile file;
  if (const std::string error = file.open(*options_.snapshot, "the snapshot"); !error.empty()) {
    complain(error);
    return 1;
  }
  auto frame = std::make_unique<FrameBlock>();
  std::string error = reader.read_frame(options_.snapshot_after, frame->bytes);
  if (error.empty()) {
    error = write_frame_png(file.stream(), frame->bytes, options_.snapshot_view);
    if (!error.empty()) error = "cannot write the snapshot to " + utf8_of(*options_.snapshot) + ": " + error;
  }
  if (error.empty()) error = file.keep();
  if (!error.empty()) {
    complain(error);
    return 1;
  }
  say("Wrote frame " + std::to_string(options_.snapshot_after + 1) + " of " + utf8_of(*options_.replay) + " to " +
      utf8_of(*options_.snapshot) + ".");
  return 0;
}

void ViewerApp::recording_frame_read(const SharedFrame& frame) {
  if (shutdown_.under_way()) return;
  hub_.set_frames_read(recording_->frames_received());
  frame_pacer_.frame_read(frame);
}

// Shown to its end, the recording waits there, paused, as a video does.
void ViewerApp::recording_at_end() { frame_pacer_.pause(); }

void ViewerApp::recording_failed(const std::string& reason) {
  if (shutdown_.under_way()) return;
  complain(reason);
  hub_.set_state(ServerState::ended, "The recording could not be read on: " + reason + ".");
  shutdown_.begin(1);
}

}  // namespace viewer
