#pragma once
// What the server link and the command pacer tell their owner, for a test that listens to
// only some of it: each event it leaves unset is ignored.

#include <functional>
#include <string>

#include "viewer/run/command_pacer.h"
#include "viewer/run/server_link.h"

namespace viewer_test {

// Both the link's frames and its own events: pass it as both.
struct LinkEvents : viewer::FrameSource::Events, viewer::ServerLink::Events {
  std::function<void(const viewer::SharedFrame&)> frame;
  // The connection is over: `clean` when the server closed it between two frames.
  std::function<void(bool clean, const std::string& reason)> closed;

  void server_reached() override {}
  void frame_read(const viewer::SharedFrame& read) override {
    if (frame) frame(read);
  }
  void frames_ended() override {
    if (closed) closed(true, "the server closed the connection");
  }
  void frames_failed(const std::string& reason) override {
    if (closed) closed(false, reason);
  }
  void stall_changed(bool) override {}
  void still_connecting() override {}
};

struct QuietPacerEvents : viewer::CommandPacer::Events {
  void command_sent(const std::string&, const boost::system::error_code&) override {}
  void commands_done() override {}
};

}  // namespace viewer_test
