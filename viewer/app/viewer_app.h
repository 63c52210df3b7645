#pragma once
// The viewer as a whole, and the order in which it starts and stops: the core that a live
// run and a replay share (run_mode.h has what they do apart). The frame source and the
// pacers run on the reading thread (the one that calls run), which does nothing that waits
// on a page; the page's serving runs on a few web threads beside it. Every frame takes one
// path, whichever the source: read, paced, shown on the pages. With --replay a recording
// takes the server link's place as the source, and the page is served from it.
// With --publish the run goes on NATS as well; with --relay the page is served from a run on
// NATS instead of a server's (bus_publisher.h, bus_relay.h).

#include <boost/asio/io_context.hpp>
#include <boost/asio/thread_pool.hpp>
#include <memory>
#include <string>

#include "viewer/app/live_run.h"
#include "viewer/app/options.h"
#include "viewer/app/replay_run.h"
#include "viewer/app/run_mode.h"
#include "viewer/app/shutdown.h"
#include "viewer/run/frame_pacer.h"
#include "viewer/web/access/frame_ancestors.h"
#include "viewer/web/broadcast/frame_hub.h"
#include "viewer/web/bus/bus_publisher.h"
#include "viewer/web/bus/bus_relay.h"
#include "viewer/web/transport/local_steering.h"
#include "viewer/web/transport/page_context.h"

namespace viewer {

class ViewerApp : FrameSource::Events, FramePacer::Events {
 public:
  explicit ViewerApp(ViewerOptions options);
  int run();

 private:
  void frame_read(const SharedFrame& frame) override;
  void frames_ended() override { mode_.frames_ended(); }
  void frames_failed(const std::string& reason) override { mode_.frames_failed(reason); }
  void frame_shown(const SharedFrame& frame) override;
  void pace_changed() override { show_pace(hub_, frame_pacer_); }

  // --relay: the page served from a run on NATS.
  int relay();
  // --publish: false, after saying why, when the run cannot be put on NATS.
  bool start_publishing();
  void stop_publishing();
  std::shared_ptr<BusRelay> make_relay();
  RunSteering& run_steering();

  ViewerOptions options_;
  boost::asio::io_context io_;  // the reading thread's
  // The web threads: the sessions, their frames' deflating, the hub's strand. Stopped and
  // joined before anything here goes, and gone before io_, where the frames they let go of are
  // handed back.
  boost::asio::thread_pool web_;
  FrameHub hub_;
  LiveRun live_;                       // with --replay too, its link never started
  std::unique_ptr<ReplayRun> replay_;  // with --replay only
  RunMode& mode_;                      // the one of the two that this run is
  FramePacer frame_pacer_;
  AccessTokens access_;           // set before the page is served
  std::shared_ptr<PageTls> tls_;  // the page over TLS with it; null, plain HTTP
  LocalSteering steering_{io_.get_executor(), live_.commands(), frame_pacer_,
                          replay_ ? &replay_->recording() : nullptr};
  // Held as shared_ptr, which a build without the NATS client can hold empty.
  std::shared_ptr<BusRelay> relay_ = make_relay();  // with --relay only
  std::shared_ptr<BusPublisher> publisher_;         // with --publish only
  PageContext context_{hub_,
                       io_.get_executor(),
                       run_steering(),
                       access_,
                       replay_ ? &replay_->recording() : nullptr,
                       content_security_policy(options_.frame_ancestors)};
  Shutdown shutdown_;
};

}  // namespace viewer
