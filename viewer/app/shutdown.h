#pragma once
// Requests to stop and the order in which the viewer stops. Ctrl-C (or SIGTERM, a hangup,
// the console window's close: platform/stop_requests.h) asks the server to end and gives it
// END_WAIT to finish its step and close; a second request, or a server not connected or that
// has sent no frame yet, stops at once. Stopping ends the page's serving and sessions, drops the
// commands still waiting and tells the server the viewer is leaving, then leaves the pages'
// close messages CLOSE_GRACE to go out.

#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <chrono>
#include <memory>
#include <optional>

#include "platform/stop_requests.h"
#include "viewer/run/command_pacer.h"
#include "viewer/run/server_link.h"
#include "viewer/web/broadcast/frame_hub.h"
#include "viewer/web/transport/listener.h"

namespace viewer {

inline constexpr std::chrono::seconds END_WAIT{5};
inline constexpr std::chrono::milliseconds CLOSE_GRACE{200};

class Shutdown {
 public:
  // `script`: the viewer runs script actions, which a request to stop leaves undone (exit
  // status 1).
  Shutdown(boost::asio::io_context& io, ServerLink& link, CommandPacer& commands, FrameHub& hub, bool script);

  // The listener to close when stopping.
  void stop_serving_then(std::shared_ptr<Listener> listener) { listener_ = std::move(listener); }
  // From now on until stop_watching(), a request to stop is handled on the reading thread.
  void watch_for_requests();
  // The viewer is done: a console window that is being closed may end the process now.
  void stop_watching() { requests_.reset(); }
  // Stops the viewer with `exit_code`; once begun, later calls change nothing.
  void begin(int exit_code);

  bool under_way() const { return under_way_; }
  bool asked_to_stop() const { return asked_to_stop_; }
  int exit_code() const { return exit_code_; }

 private:
  boost::asio::io_context& io_;
  ServerLink& link_;
  CommandPacer& commands_;
  FrameHub& hub_;
  bool script_;
  std::shared_ptr<Listener> listener_;
  void on_request();

  std::optional<platform::StopRequests> requests_;
  boost::asio::steady_timer timer_;
  bool asked_to_stop_ = false;
  bool under_way_ = false;
  int exit_code_ = 0;
};

}  // namespace viewer
