#pragma once
// The viewer as a whole, and the order in which it starts and stops. The server link, the
// pacers and the script actions run on the reading thread (the one that calls run), which
// does nothing that waits on a page; the page's serving runs on a few web threads beside it.
// What the link and the pacers tell, it hands on to the parts that act on it. With --replay a
// recording takes the server link's place as the source of the frames, and the page is served
// from it. With --publish the run goes on NATS as well; with --relay the page is served from a
// run on NATS instead of a server's (bus_publisher.h, bus_relay.h).

#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/thread_pool.hpp>
#include <memory>
#include <string>

#include "viewer/app/options.h"
#include "viewer/app/script_run.h"
#include "viewer/app/server_reports.h"
#include "viewer/app/shutdown.h"
#include "viewer/files/recording_source.h"
#include "viewer/server/command_pacer.h"
#include "viewer/server/frame_pacer.h"
#include "viewer/server/server_link.h"
#include "viewer/web/bus_publisher.h"
#include "viewer/web/bus_relay.h"
#include "viewer/web/frame_ancestors.h"
#include "viewer/web/frame_hub.h"
#include "viewer/web/listener.h"
#include "viewer/web/local_steering.h"
#include "viewer/web/page_context.h"

namespace viewer {

class ViewerApp : ServerLink::Events, CommandPacer::Events, FramePacer::Events, RecordingSource::Events {
 public:
  explicit ViewerApp(ViewerOptions options);
  int run();

 private:
  void server_reached() override;
  void frame_read(const SharedFrame& frame) override;
  void stall_changed(bool stalled) override;
  void still_connecting() override;
  void link_closed(bool clean, const std::string& reason) override;
  void command_sent(const std::string& command, const boost::system::error_code& error) override;
  void commands_done() override;
  void frame_shown(const SharedFrame& frame) override;
  void pace_changed() override;
  void recording_frame_read(const SharedFrame& frame) override;
  void recording_at_end() override;
  void recording_failed(const std::string& reason) override;

  int replay();
  // --relay: the page served from a run on NATS.
  int relay();
  // --publish: false, after saying why, when the run cannot be put on NATS.
  bool start_publishing();
  void stop_publishing();
  std::shared_ptr<BusRelay> make_relay();
  RunSteering& run_steering();
  // --replay with --snapshot: one frame of the recording drawn, no page served.
  int replay_snapshot();
  FrameSource& frame_source();

  ViewerOptions options_;
  boost::asio::io_context io_;  // the reading thread's
  // The web threads: the sessions, their frames' deflating, the hub's strand. Stopped and
  // joined before anything here goes, and gone before io_, where the frames they let go of are
  // handed back.
  boost::asio::thread_pool web_;
  ServerLink link_;
  FrameHub hub_;
  CommandPacer command_pacer_;
  std::unique_ptr<RecordingSource> recording_;  // with --replay only
  FramePacer frame_pacer_;
  AccessTokens access_;  // set before the page is served
  LocalSteering steering_{io_.get_executor(), command_pacer_, frame_pacer_, recording_.get()};
  // Held as shared_ptr, which a build without the NATS client can hold empty.
  std::shared_ptr<BusRelay> relay_ = make_relay();  // with --relay only
  std::shared_ptr<BusPublisher> publisher_;         // with --publish only
  PageContext context_{hub_,    io_.get_executor(), run_steering(),
                       access_, recording_.get(),   content_security_policy(options_.frame_ancestors)};
  ServerReports reports_;
  Shutdown shutdown_;
  ScriptRun script_;
  boost::asio::steady_timer first_frame_timer_;  // from the TCP connect until the first frame
};

}  // namespace viewer
