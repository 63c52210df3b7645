#pragma once
// What the viewer says of its server as the connection goes: on its console, and to the
// pages as the server's state.

#include <boost/system/error_code.hpp>
#include <cstdint>
#include <string>

#include "viewer/web/broadcast/frame_hub.h"

namespace viewer {

class ServerReports {
 public:
  ServerReports(FrameHub& hub, std::string address) : hub_(hub), address_(std::move(address)) {}

  void connecting();
  // The connect wait has passed, and the page goes on waiting for the server.
  void not_up_yet();
  // The TCP connection is made. The viewer is connected only once frames come: a server that
  // serves another client completes the connection (in its listening socket's backlog) and
  // then sends nothing.
  void reached();
  void no_first_frame();
  void first_frame();
  // Told once each way: a server that only hung for a while is not given up on.
  void stall_changed(bool stalled);
  void command_sent(const std::string& command, const boost::system::error_code& error);
  void end_written();
  // The connection is over: said, and the pages told. True when the server ended as asked.
  bool closed(bool clean, const std::string& reason, std::uint64_t frames);

  bool ever_reached() const { return ever_reached_; }
  bool first_frame_seen() const { return first_frame_seen_; }

 private:
  void show_running();

  FrameHub& hub_;
  std::string address_;
  bool ever_reached_ = false;  // TCP only: frames show that the server serves this viewer
  bool first_frame_seen_ = false;
  bool end_written_ = false;
  ServerState stalled_from_ = ServerState::running;  // the state a stall interrupted
};

}  // namespace viewer
