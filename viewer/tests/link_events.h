#pragma once
// What the server link and the command pacer tell their owner, for a test that listens to
// only some of it: each event it leaves unset is ignored.

#include <functional>
#include <string>

#include "viewer/run/command_pacer.h"
#include "viewer/run/server_link.h"

namespace viewer_test {

struct LinkEvents : viewer::ServerLink::Events {
  std::function<void(const viewer::SharedFrame&)> frame;
  std::function<void(bool clean, const std::string& reason)> closed;

  void server_reached() override {}
  void frame_read(const viewer::SharedFrame& read) override {
    if (frame) frame(read);
  }
  void stall_changed(bool) override {}
  void still_connecting() override {}
  void link_closed(bool clean, const std::string& reason) override {
    if (closed) closed(clean, reason);
  }
};

struct QuietPacerEvents : viewer::CommandPacer::Events {
  void command_sent(const std::string&, const boost::system::error_code&) override {}
  void commands_done() override {}
};

}  // namespace viewer_test
