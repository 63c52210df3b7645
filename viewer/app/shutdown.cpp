#include "viewer/app/shutdown.h"

#include <boost/asio/post.hpp>

#include "viewer/console/program_output.h"

namespace viewer {

using boost::system::error_code;

Shutdown::Shutdown(boost::asio::io_context& io, ServerLink& link, CommandPacer& commands, FrameHub& hub, bool script)
    : io_(io), link_(link), commands_(commands), hub_(hub), script_(script), timer_(io) {}

void Shutdown::watch_for_requests() {
  // Called on a thread of the platform's.
  requests_.emplace([this] { boost::asio::post(io_, [this] { on_request(); }); });
}

// A second request stops at once. So does one while the server has sent no frame: it serves
// another client (this connection waits in its backlog) or has not begun, and there is no
// run of this viewer to end.
void Shutdown::on_request() {
  if (under_way_) return;
  if (asked_to_stop_ || !link_.connected() || link_.frames_received() == 0) return begin(script_ ? 1 : 0);
  asked_to_stop_ = true;
  say("Stopping: asking the server to end...");
  commands_.stop_now();
  timer_.expires_after(END_WAIT);
  timer_.async_wait([this](const error_code& wait_error) {
    if (wait_error) return;
    complain("the server did not close in time; leaving it");
    begin(1);
  });
}

void Shutdown::begin(int exit_code) {
  if (under_way_) return;
  under_way_ = true;
  exit_code_ = exit_code;
  if (listener_) listener_->stop();
  hub_.shut_all();
  commands_.server_gone();
  link_.stop_sending();
  timer_.expires_after(CLOSE_GRACE);
  timer_.async_wait([this](const error_code&) { io_.stop(); });
}

}  // namespace viewer
