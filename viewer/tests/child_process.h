#pragma once
// A program of the project run as a child of a test: its output goes to a file (the
// server prints a mark per step, which would fill a pipe nobody drains), its end is
// awaited with a time limit, and it is killed if the test ends first.
//
// The programs under test are the native build's unless HEATPLATE_VIEWER and
// HEATPLATE_SERVER name a cross build's; those run through HEATPLATE_VIEWER_LAUNCHER and
// HEATPLATE_SERVER_LAUNCHER (wine, qemu), which a ChildProcess puts before them.

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace viewer_test {

// The words that run `program`: its launcher first, when it is a program under test that has one.
std::vector<std::string> launched_command(const std::string& program);

// The viewer under test is the Windows build (HEATPLATE_VIEWER_PLATFORM=windows), or runs
// under an emulator (HEATPLATE_VIEWER_LAUNCHER).
bool viewer_is_windows();
bool viewer_is_emulated();

class ChildProcess {
 public:
  ChildProcess(const std::string& program, const std::vector<std::string>& arguments);
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  // The exit status, or nullopt if the child is still running after `limit` (or died of a signal: -signal).
  std::optional<int> wait_for_exit(std::chrono::milliseconds limit);
  // Standard output and standard error so far, interleaved as written.
  std::string output() const;
  // True once `text` has appeared in the output within `limit`.
  bool wait_for_output(std::string_view text, std::chrono::milliseconds limit) const;
  void send_signal(int signal_number) const;
  pid_t pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
  bool exited_ = false;
  int status_ = 0;
  std::filesystem::path output_file_;
};

// A TCP port on 127.0.0.1 that was free a moment ago.
unsigned short free_loopback_port();

// A fresh, empty folder for one test's files.
std::filesystem::path scratch_folder(std::string_view name);

}  // namespace viewer_test
