#include "platform/stop_requests.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <iterator>
#include <mutex>
#include <thread>

namespace platform {

namespace {

constexpr int STOP_SIGNALS[] = {SIGINT, SIGTERM, SIGHUP};

// A signal handler may do almost nothing: it writes a byte into a pipe, and a thread that
// reads the pipe calls the program.
int wake_pipe[2] = {-1, -1};

std::mutex watcher_mutex;
std::function<void()> watcher;  // empty while no StopRequests is alive

extern "C" void on_stop_signal(int) {
  const int saved = errno;
  const char byte = 1;
  // A full pipe already holds requests enough.
  [[maybe_unused]] const ssize_t written = write(wake_pipe[1], &byte, 1);
  errno = saved;
}

void call_watcher_on_each_byte() {
  for (;;) {
    char byte = 0;
    const ssize_t got = read(wake_pipe[0], &byte, 1);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return;
    const std::lock_guard<std::mutex> hold(watcher_mutex);
    if (watcher) watcher();
  }
}

// Once per process: the pipe and its reader outlive every StopRequests (the thread waits
// in its read until the process ends).
void start_reader_once() {
  static const bool started = [] {
    if (pipe2(wake_pipe, O_CLOEXEC) != 0) return false;
    std::thread(call_watcher_on_each_byte).detach();
    return true;
  }();
  (void)started;
}

// What each signal did before, restored afterwards. A hangup that was ignored (nohup)
// stays ignored, as the one who started the program asked.
struct sigaction earlier[std::size(STOP_SIGNALS)];

}  // namespace

StopRequests::StopRequests(std::function<void()> asked) {
  start_reader_once();
  {
    const std::lock_guard<std::mutex> hold(watcher_mutex);
    watcher = std::move(asked);
  }
  struct sigaction action {};
  action.sa_handler = on_stop_signal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (std::size_t i = 0; i < std::size(STOP_SIGNALS); ++i) {
    sigaction(STOP_SIGNALS[i], nullptr, &earlier[i]);
    if (STOP_SIGNALS[i] != SIGHUP || earlier[i].sa_handler != SIG_IGN) sigaction(STOP_SIGNALS[i], &action, nullptr);
  }
}

StopRequests::~StopRequests() {
  for (std::size_t i = 0; i < std::size(STOP_SIGNALS); ++i) sigaction(STOP_SIGNALS[i], &earlier[i], nullptr);
  const std::lock_guard<std::mutex> hold(watcher_mutex);
  watcher = nullptr;
}

void keep_running_when_a_reader_goes() { std::signal(SIGPIPE, SIG_IGN); }

}  // namespace platform
