#include <windows.h>

#include <condition_variable>
#include <mutex>

#include "platform/stop_requests.h"

namespace platform {

namespace {

std::mutex watcher_mutex;
std::condition_variable watcher_gone;
std::function<void()> watcher;  // empty while no StopRequests is alive

// Runs on a thread the system starts for each event.
BOOL WINAPI on_console_event(DWORD event) {
  std::unique_lock<std::mutex> hold(watcher_mutex);
  if (!watcher) return FALSE;  // the next handler, in the end the system's: the process ends
  watcher();
  const bool process_ends_on_return =
      event == CTRL_CLOSE_EVENT || event == CTRL_LOGOFF_EVENT || event == CTRL_SHUTDOWN_EVENT;
  // The system ends the process once this returns: not before the program is done.
  if (process_ends_on_return) watcher_gone.wait(hold, [] { return !watcher; });
  return TRUE;
}

}  // namespace

StopRequests::StopRequests(std::function<void()> asked) {
  {
    const std::lock_guard<std::mutex> hold(watcher_mutex);
    watcher = std::move(asked);
  }
  SetConsoleCtrlHandler(on_console_event, TRUE);
}

StopRequests::~StopRequests() {
  SetConsoleCtrlHandler(on_console_event, FALSE);
  {
    const std::lock_guard<std::mutex> hold(watcher_mutex);
    watcher = nullptr;
  }
  watcher_gone.notify_all();
}

void keep_running_when_a_reader_goes() {}

}  // namespace platform
