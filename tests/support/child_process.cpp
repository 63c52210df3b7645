#include "support/child_process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string_view>

#include "support/console_text.h"

extern char** environ;

namespace harness {

namespace {

constexpr int PIPE_BYTES = 1 << 20;  // the most an unprivileged process may ask for, by default

// The program's file: as given when it names a folder, else the first on PATH.
std::string program_file(const std::string& name) {
  if (name.find('/') != std::string::npos) return name;
  const char* path = std::getenv("PATH");
  std::string_view folders = path != nullptr ? path : "/usr/bin:/bin";
  while (!folders.empty()) {
    const std::size_t colon = folders.find(':');
    const std::filesystem::path candidate = std::filesystem::path(folders.substr(0, colon)) / name;
    if (access(candidate.c_str(), X_OK) == 0) return candidate.string();
    folders.remove_prefix(colon == std::string_view::npos ? folders.size() : colon + 1);
  }
  throw std::runtime_error("no program " + name + " on PATH");
}

// The test's environment with `changes` (NAME=VALUE) put over it.
std::vector<std::string> environment_with(const std::vector<std::string>& changes) {
  std::vector<std::string> result;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string_view variable(*entry);
    const std::string_view name = variable.substr(0, variable.find('=') + 1);
    bool replaced = false;
    for (const std::string& change : changes) replaced = replaced || std::string_view(change).starts_with(name);
    if (!replaced) result.emplace_back(variable);
  }
  result.insert(result.end(), changes.begin(), changes.end());
  return result;
}

std::vector<char*> pointers_to(std::vector<std::string>& words) {
  std::vector<char*> pointers;
  for (std::string& word : words) pointers.push_back(word.data());
  pointers.push_back(nullptr);
  return pointers;
}

}  // namespace

ChildProcess::~ChildProcess() {
  if (pid_ > 0 && !reaped_) {
    kill(pid_, SIGKILL);
    reap(true);
  }
  join_readers();
}

void ChildProcess::start(std::vector<std::string> command, const Launch& launch) {
  if (pid_ > 0) throw std::logic_error("a ChildProcess starts one program");
  if (command.empty()) throw std::invalid_argument("no program to start");
  // Everything the child needs is made before the fork: between fork and exec a child of
  // a process with threads may make only async-signal-safe calls.
  const std::string file = program_file(command.front());
  std::vector<char*> argv = pointers_to(command);
  std::vector<std::string> environment = environment_with(launch.environment);
  std::vector<char*> envp = pointers_to(environment);

  int out_pipe[2];
  int err_pipe[2] = {-1, -1};
  const bool merged = launch.output == Launch::Output::merged;
  if (pipe2(out_pipe, O_CLOEXEC) != 0 || (!merged && pipe2(err_pipe, O_CLOEXEC) != 0)) throw std::runtime_error("pipe");
  // Room for many seconds of output: the server prints a mark per step, and a console that
  // blocks while a loaded machine keeps the reader thread waiting would hold the server up
  // (its receiver prints too), which no reading of its output should.
  for (const int end : {out_pipe[1], err_pipe[1]})
    if (end >= 0) fcntl(end, F_SETPIPE_SZ, PIPE_BYTES);
  if (launch.output == Launch::Output::output_closed) {
    close(out_pipe[0]);
    out_pipe[0] = -1;
  }
  pid_ = fork();
  if (pid_ < 0) throw std::runtime_error("fork");
  if (pid_ == 0) {
    for (const ResourceLimit& limit : launch.limits) {
      const rlimit value{limit.value, limit.value};
      setrlimit(limit.resource, &value);
    }
    // As a program started from a shell: no signal blocked, none ignored that matters here.
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    signal(SIGPIPE, SIG_DFL);
    const int null_in = open("/dev/null", O_RDONLY | O_CLOEXEC);
    dup2(null_in, 0);
    dup2(out_pipe[1], 1);
    dup2(merged ? out_pipe[1] : err_pipe[1], 2);
    close_range(3, ~0u, 0);
    execve(file.c_str(), argv.data(), envp.data());
    _exit(127);
  }
  close(out_pipe[1]);
  if (!merged) close(err_pipe[1]);
  if (out_pipe[0] >= 0) out_reader_ = std::thread([this, fd = out_pipe[0]] { collect(fd, out_); });
  if (!merged) err_reader_ = std::thread([this, fd = err_pipe[0]] { collect(fd, err_); });
}

void ChildProcess::collect(int fd, std::string& into) {
  char buffer[4096];
  for (;;) {
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    {
      const std::lock_guard<std::mutex> hold(mutex_);
      into.append(buffer, static_cast<std::size_t>(n));
    }
    changed_.notify_all();
  }
  close(fd);
}

bool ChildProcess::wait_for_output(const std::string& text, std::chrono::milliseconds limit, int count) {
  std::unique_lock<std::mutex> hold(mutex_);
  return changed_.wait_for(hold, limit, [&] { return count_of(out_, text) >= count; });
}

bool ChildProcess::wait_until(const std::function<bool(const std::string&)>& holds, std::chrono::milliseconds limit) {
  std::unique_lock<std::mutex> hold(mutex_);
  return changed_.wait_for(hold, limit, [&] { return holds(out_); });
}

// True once the child has ended and been reaped; `block` waits for that.
bool ChildProcess::reap(bool block) {
  if (pid_ <= 0) return false;
  if (reaped_) return true;
  int status = 0;
  if (waitpid(pid_, &status, block ? 0 : WNOHANG) != pid_) return false;
  reaped_ = true;
  if (WIFEXITED(status)) exit_status_ = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) end_signal_ = WTERMSIG(status);
  return true;
}

void ChildProcess::join_readers() {
  if (out_reader_.joinable()) out_reader_.join();
  if (err_reader_.joinable()) err_reader_.join();
}

std::optional<int> ChildProcess::wait_exit(std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!reap(false)) {
    if (pid_ <= 0 || std::chrono::steady_clock::now() >= deadline) return std::nullopt;
    std::this_thread::sleep_for(10ms);
  }
  // All it wrote is read before its end is told.
  join_readers();
  return exit_status_;
}

bool ChildProcess::running() { return pid_ > 0 && !reap(false); }

void ChildProcess::send_signal(int signal_number) {
  if (running()) kill(pid_, signal_number);
}

std::string ChildProcess::output() const {
  const std::lock_guard<std::mutex> hold(mutex_);
  return out_;
}

std::string ChildProcess::error_output() const {
  const std::lock_guard<std::mutex> hold(mutex_);
  return err_;
}

}  // namespace harness
