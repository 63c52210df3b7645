#pragma once
// A program run as a child of a test, the one way the tests start one: its output is read
// through pipes as it comes (the server prints a mark per step, so nothing may wait to be
// drained), its end is awaited with a limit, and it is killed by its process id if the test
// ends first. It gets its three standard streams and nothing else the test holds.

#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace harness {

using namespace std::chrono_literals;

// Generous, because an emulated program's first start can take many seconds, and a
// loaded machine may give a test little of a core.
inline constexpr auto STARTUP_LIMIT = 60s;
inline constexpr auto EXIT_LIMIT = 30s;

struct ResourceLimit {
  int resource;         // RLIMIT_...
  unsigned long value;  // soft and hard limit
};

struct Launch {
  enum class Output {
    separate,       // standard output and standard error each read on its own
    merged,         // standard error into standard output, in the order written
    output_closed,  // standard output a pipe nobody reads (every write to it fails); standard error read
  };
  Output output = Output::separate;
  std::vector<std::string> environment;  // NAME=VALUE, beside (or over) the test's own
  std::vector<ResourceLimit> limits;     // set in the child before the program starts
};

class ChildProcess {
 public:
  ChildProcess() = default;
  // Starts `command` (the program, then its arguments) at once.
  explicit ChildProcess(std::vector<std::string> command, Launch launch = {}) { start(std::move(command), launch); }
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;
  ~ChildProcess();

  // The program is looked up on PATH when its name holds no '/'. Throws if it cannot start.
  void start(std::vector<std::string> command, const Launch& launch = {});

  // Waits until the standard output holds `text` `count` times; false after `limit`.
  bool wait_for_output(const std::string& text, std::chrono::milliseconds limit, int count = 1);

  // Waits until `holds` is true of the standard output so far; false after `limit`. The
  // output is passed without a copy, so `holds` may keep its own place in it.
  bool wait_until(const std::function<bool(const std::string& out)>& holds, std::chrono::milliseconds limit);

  // Waits for the program to end. Its exit status, or nothing when it was ended by a signal
  // (signal_that_ended_it() says which) or is still running after `limit`.
  std::optional<int> wait_exit(std::chrono::milliseconds limit = EXIT_LIMIT);

  bool running();
  pid_t pid() const { return pid_; }
  void send_signal(int signal_number);
  std::string output() const;        // standard output so far (standard error too, when merged)
  std::string error_output() const;  // standard error so far
  int signal_that_ended_it() const { return end_signal_; }

 private:
  void collect(int fd, std::string& into);
  bool reap(bool block);
  void join_readers();

  pid_t pid_ = -1;
  bool reaped_ = false;
  int end_signal_ = 0;
  std::optional<int> exit_status_;
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::string out_;
  std::string err_;
  std::thread out_reader_;
  std::thread err_reader_;
};

}  // namespace harness
