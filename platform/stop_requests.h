#pragma once
// What a console program is sent while it runs, made the same on every platform.
//
// Ctrl-C, a request to terminate and closing the console window each ask the program to
// stop: SIGINT, SIGTERM and SIGHUP (its terminal gone) on POSIX; on Windows the console's
// events for Ctrl-C, Ctrl-Break, the window's close, the user's logoff and the machine's
// shutdown. Windows ends a process as soon as its handler of the last three returns (and
// in any case a few seconds after the event), so the handler waits there until the program
// has done what the stop asks: while a StopRequests is alive, and no longer.

#include <functional>

namespace platform {

class StopRequests {
 public:
  // From now on each request calls `asked`, on a thread of the platform's own; one call
  // at a time, and none once the destructor has returned.
  explicit StopRequests(std::function<void()> asked);
  // Requests no longer reach the program: Ctrl-C ends it as the system's default does, and
  // a console whose close was waiting for the program lets it end.
  ~StopRequests();
  StopRequests(const StopRequests&) = delete;
  StopRequests& operator=(const StopRequests&) = delete;
};

// A write to a pipe or socket whose reader has gone fails as an error instead of ending the
// process (POSIX's SIGPIPE; Windows sends no such signal).
void keep_running_when_a_reader_goes();

}  // namespace platform
