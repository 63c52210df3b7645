#include "viewer/app/viewer_app.h"

#include <algorithm>
#include <boost/asio/executor_work_guard.hpp>
#include <optional>
#include <thread>

#include "viewer/app/page_serving.h"
#include "viewer/console/program_output.h"

namespace viewer {

namespace {
// A few web threads, sized to the machine: beside the reading thread and the server's own
// two, half the cores do; four send a classroom's frames (bench/viewer_rate.sh --tabs).
constexpr unsigned MOST_WEB_THREADS = 4;
// hardware_concurrency() may return 0 when the count is unknown; the lower bound still gives one
// thread. With 6 cores this gives 3, with 16 it gives 4.
unsigned web_threads() { return std::clamp(std::thread::hardware_concurrency() / 2, 1U, MOST_WEB_THREADS); }

using ReadingKept = boost::asio::executor_work_guard<boost::asio::io_context::executor_type>;
}  // namespace

ViewerApp::ViewerApp(ViewerOptions options)
    : options_(std::move(options)),
      web_(web_threads()),
      hub_(web_.get_executor()),
      live_(io_, options_, *this, hub_, frame_pacer_, shutdown_),
      replay_(options_.replay ? std::make_unique<ReplayRun>(io_, options_, static_cast<FrameSource::Events&>(*this),
                                                            hub_, frame_pacer_, shutdown_)
                              : nullptr),
      mode_(replay_ ? static_cast<RunMode&>(*replay_) : live_),
      frame_pacer_(io_, mode_.source(), *this),
      shutdown_(io_, live_.link(), live_.commands(), hub_, options_.has_script_actions()) {}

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
  auto listener = serve_page(web_.get_executor(), context_, access_, options_, tls_);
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
  // The certificate is checked before anything else is done, let alone served.
  if (!prepare_page_tls(options_, tls_)) return EXIT_BAD_ARGUMENTS;
  if (options_.relay) return relay();
  if (options_.replay && options_.snapshot) return write_replay_snapshot(options_);
  if (const int refused = mode_.prepare(); refused != 0) return refused;
  // Before the page's address is shown: a Ctrl-C the moment it appears is a request to stop
  // like any other, not the end of the process.
  shutdown_.watch_for_requests();
  if (options_.serve_page) {
    auto listener = serve_page(web_.get_executor(), context_, access_, options_, tls_);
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
  mode_.start();

  // The page's sessions are the web threads' work, not the reading thread's: while it is served
  // the reading thread stays up, with or without a server, until the shutdown stops it.
  std::optional<ReadingKept> serving;
  if (options_.serve_page) serving.emplace(io_.get_executor());
  io_.run();
  web_.stop();
  web_.join();
  stop_publishing();
  mode_.finish();
  if (options_.serve_page) {
    say("Read " + std::to_string(mode_.source().frames_received()) + " frames " + mode_.read_from() + " and showed " +
        std::to_string(hub_.frames_sent()) + " of them on pages, " + std::to_string(hub_.frames_deflated()) +
        " frames deflated for them.");
  }
  shutdown_.stop_watching();
  return shutdown_.exit_code();
}

void ViewerApp::frame_read(const SharedFrame& frame) {
  if (shutdown_.under_way()) return;  // draining until the source stops
  mode_.frame_read();
  hub_.set_frames_read(mode_.source().frames_received());
  frame_pacer_.frame_read(frame);
}

void ViewerApp::frame_shown(const SharedFrame& frame) {
  if (shutdown_.under_way()) return;
  hub_.publish(frame);
  mode_.frame_shown(frame);
}

}  // namespace viewer
