#include "viewer/app/shutdown.h"

#include <csignal>

#include "viewer/web/program_output.h"

namespace viewer {

using boost::system::error_code;

Shutdown::Shutdown(boost::asio::io_context& io, ServerLink& link, CommandPacer& commands, FrameHub& hub, bool script)
    : io_(io),
      link_(link),
      commands_(commands),
      hub_(hub),
      script_(script),
      signals_(io, SIGINT, SIGTERM),
      timer_(io) {}

void Shutdown::wait_for_signal() {
  signals_.async_wait([this](const error_code& error, int) {
    if (error) return;
    // A server that has sent no frame serves another client (this connection waits in its
    // backlog) or has not begun: there is no run of this viewer to end.
    if (asked_by_signal_ || !link_.connected() || link_.frames_received() == 0) return begin(script_ ? 1 : 0);
    asked_by_signal_ = true;
    say("Stopping: asking the server to end...");
    commands_.stop_now();
    timer_.expires_after(END_WAIT);
    timer_.async_wait([this](const error_code& wait_error) {
      if (wait_error) return;
      complain("the server did not close in time; leaving it");
      begin(1);
    });
    wait_for_signal();  // a second signal stops at once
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
  error_code ignored;
  signals_.cancel(ignored);
  timer_.expires_after(CLOSE_GRACE);
  timer_.async_wait([this](const error_code&) { io_.stop(); });
}

}  // namespace viewer
