#pragma once
// Starts the built server as a child process, collects its console output through
// pipes, and ends it by its process id when a test is done with it. (Ports and the
// reading of the console have their own headers, included here for the tests' ease.)
//
// The server command comes from the environment: HEATPLATE_SERVER is the program, and
// HEATPLATE_SERVER_LAUNCHER, when set, a program that runs it (an emulator such as wine).

#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "support/console_text.h"
#include "support/ports.h"

namespace harness {

using namespace std::chrono_literals;

// Generous, because an emulated server's first start can take many seconds.
inline constexpr auto STARTUP_LIMIT = 60s;
inline constexpr auto EXIT_LIMIT = 30s;

struct ResourceLimit {
  int resource;         // RLIMIT_...
  unsigned long value;  // soft and hard limit
};

// True when the server under test is the Windows build (HEATPLATE_SERVER_PLATFORM=windows).
bool server_is_windows();

// True when the server under test runs under an emulator (HEATPLATE_SERVER_LAUNCHER).
bool server_is_emulated();

// The command that runs `program` as the server under test is run: through
// HEATPLATE_SERVER_LAUNCHER when that is set.
std::vector<std::string> launched_command(const std::string& program);

class ServerProcess {
 public:
  // The server under test: HEATPLATE_SERVER, launched as launched_command says.
  ServerProcess() = default;
  // Another program: `command` is the program and whatever comes before its arguments.
  explicit ServerProcess(std::vector<std::string> command) : command_(std::move(command)) {}
  ServerProcess(const ServerProcess&) = delete;
  ServerProcess& operator=(const ServerProcess&) = delete;
  ~ServerProcess();

  // Starts the server with these arguments (none for the default port).
  void start(const std::vector<std::string>& arguments, const std::vector<ResourceLimit>& limits = {});

  // Starts it on `port` and waits until it says it is listening.
  void start_listening(int port);

  // Waits until the standard output holds `text` `count` times; false after `limit`.
  bool wait_for_output(const std::string& text, std::chrono::milliseconds limit, int count = 1);

  // Waits until `holds` is true of the standard output so far; false after `limit`. The
  // output is passed without a copy, so `holds` may keep its own place in it.
  bool wait_until(const std::function<bool(const std::string& out)>& holds, std::chrono::milliseconds limit);

  // Waits for the process to end. Returns its exit status, or nothing when it was
  // killed by a signal or did not end within `limit` (it is then killed).
  std::optional<int> wait_exit(std::chrono::milliseconds limit = EXIT_LIMIT);

  bool running();
  pid_t pid() const { return pid_; }
  std::string output();        // standard output so far
  std::string error_output();  // standard error so far
  int signal_that_ended_it() const { return end_signal_; }

 private:
  void collect(int fd, std::string& into);
  void stop();

  std::vector<std::string> command_;
  pid_t pid_ = -1;
  bool reaped_ = false;
  int status_ = 0;
  int end_signal_ = 0;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::string out_;
  std::string err_;
  std::thread out_reader_;
  std::thread err_reader_;
};

}  // namespace harness
