#pragma once
// A server's run, live: the link to the server and its commands, what the viewer says of the
// connection, and the script actions. The link's frames, their end and its failure go to the
// viewer's core (`frames`), which hands on to this what only a live run does with them.

#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <string>

#include "viewer/app/options.h"
#include "viewer/app/run_mode.h"
#include "viewer/app/script_run.h"
#include "viewer/app/server_reports.h"
#include "viewer/app/shutdown.h"
#include "viewer/run/command_pacer.h"
#include "viewer/run/frame_pacer.h"
#include "viewer/run/server_link.h"
#include "viewer/web/broadcast/frame_hub.h"

namespace viewer {

class LiveRun final : public RunMode, ServerLink::Events, CommandPacer::Events {
 public:
  // `frame_pacer` and `shutdown` are only kept here, and used once the run starts.
  LiveRun(boost::asio::io_context& io, const ViewerOptions& options, FrameSource::Events& frames, FrameHub& hub,
          FramePacer& frame_pacer, Shutdown& shutdown);

  // With --replay too, unconnected: the shutdown and the page's commands find no server there.
  ServerLink& link() { return link_; }
  CommandPacer& commands() { return command_pacer_; }

  FrameSource& source() override { return link_; }
  int prepare() override;
  void start() override;
  void frame_read() override;
  void frame_shown(const SharedFrame& frame) override;
  void frames_ended() override;
  void frames_failed(const std::string& reason) override;
  void finish() override { script_.finish(); }
  const char* read_from() const override { return "from the server"; }

 private:
  void server_reached() override;
  void stall_changed(bool stalled) override;
  void still_connecting() override;
  void command_sent(const std::string& command, const boost::system::error_code& error) override;
  void commands_done() override;
  // The connection is over. `clean` when the server closed it between two frames.
  void closed(bool clean, const std::string& reason);

  boost::asio::io_context& io_;
  const ViewerOptions& options_;
  FrameHub& hub_;
  FramePacer& frame_pacer_;
  Shutdown& shutdown_;
  ServerLink link_;
  CommandPacer command_pacer_;
  ServerReports reports_;
  ScriptRun script_;
  boost::asio::steady_timer first_frame_timer_;  // from the TCP connect until the first frame
};

}  // namespace viewer
