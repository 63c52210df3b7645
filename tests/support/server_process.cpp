/*
 * Runs a child process with its standard output and error on pipes, each drained by its own thread
 * into a string guarded by mutex_. Waits for output sleep on changed_, which the readers signal
 * after each piece. A child can be reaped just once, so whichever of wait_exit, running and stop
 * does it records that in reaped_ and keeps the status for the others. Those fields are not under
 * the mutex, so these calls belong on one thread.
 */
#include "support/server_process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <stdexcept>

namespace harness {

bool server_is_windows() {
  const char* platform = std::getenv("HEATPLATE_SERVER_PLATFORM");
  return platform != nullptr && std::strcmp(platform, "windows") == 0;
}

bool server_is_emulated() {
  const char* launcher = std::getenv("HEATPLATE_SERVER_LAUNCHER");
  return launcher != nullptr && *launcher != '\0';
}

// Destroying a std::thread that is still joinable terminates the program, so both readers must be
// joined here.
ServerProcess::~ServerProcess() { stop(); }

std::vector<std::string> launched_command(const std::string& program) {
  std::vector<std::string> words;
  if (server_is_emulated()) words.emplace_back(std::getenv("HEATPLATE_SERVER_LAUNCHER"));
  words.push_back(program);
  return words;
}

void ServerProcess::start(const std::vector<std::string>& arguments, const std::vector<ResourceLimit>& limits) {
  std::vector<std::string> words = command_;
  if (words.empty()) {
    const char* program = std::getenv("HEATPLATE_SERVER");
    if (program == nullptr) throw std::runtime_error("HEATPLATE_SERVER is not set");
    words = launched_command(program);
  }
  words.insert(words.end(), arguments.begin(), arguments.end());
  // Built before the fork because allocating in the child is not async-signal-safe; the pointers
  // refer into words, which must stay unchanged until the exec.
  std::vector<char*> argv;
  for (auto& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);

  int out_pipe[2];
  int err_pipe[2];
  if (pipe2(out_pipe, O_CLOEXEC) != 0 || pipe2(err_pipe, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
  pid_ = fork();
  if (pid_ < 0) throw std::runtime_error("fork");
  if (pid_ == 0) {
    // Only async-signal-safe calls between fork and exec.
    for (const ResourceLimit& limit : limits) {
      // Applied in the child, so the test process keeps its own limits.
      const rlimit value{limit.value, limit.value};
      setrlimit(limit.resource, &value);
    }
    // The server gets its three standard streams and nothing else: not the descriptor
    // that /dev/null was opened on, nor anything this process inherited.
    const int null_in = open("/dev/null", O_RDONLY | O_CLOEXEC);
    dup2(null_in, 0);
    // The copy dup2 makes does not carry O_CLOEXEC, so it survives the exec while the original
    // does not.
    dup2(out_pipe[1], 1);
    dup2(err_pipe[1], 2);
    close_range(3, ~0u, 0);
    execvp(argv[0], argv.data());
    // Reached only if the exec failed: the caller sees exit status 127, and _exit skips the exit
    // handlers and stdio buffers copied from the parent.
    _exit(127);
  }
  // While the parent held a write end, the readers would never see end of file and joining them
  // would hang.
  close(out_pipe[1]);
  close(err_pipe[1]);
  out_reader_ = std::thread([this, fd = out_pipe[0]] { collect(fd, out_); });
  err_reader_ = std::thread([this, fd = err_pipe[0]] { collect(fd, err_); });
}

void ServerProcess::start_listening(int port) {
  start({std::to_string(port)});
  if (!wait_for_output("Abriendo puerto " + std::to_string(port) + " en espera de un cliente...\n", STARTUP_LIMIT))
    throw std::runtime_error("the server did not start listening; it printed: " + output());
  // The line is printed before the socket is opened: wait until the port is listening.
  const auto deadline = std::chrono::steady_clock::now() + STARTUP_LIMIT;
  while (std::chrono::steady_clock::now() < deadline) {
    if (port_is_listening(port)) return;
    if (!running()) break;
    std::this_thread::sleep_for(20ms);
  }
  throw std::runtime_error("the server is not listening; it printed: " + output());
}

void ServerProcess::collect(int fd, std::string& into) {
  char buffer[4096];
  for (;;) {
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n <= 0) break;
    {
      // Held for the append alone, so a blocked read never holds up output().
      const std::lock_guard<std::mutex> hold(mutex_);
      into.append(buffer, static_cast<std::size_t>(n));
    }
    changed_.notify_all();
  }
  close(fd);
}

bool ServerProcess::wait_for_output(const std::string& text, std::chrono::milliseconds limit, int count) {
  std::unique_lock<std::mutex> hold(mutex_);
  return changed_.wait_for(hold, limit, [&] { return count_of(out_, text) >= count; });
}

bool ServerProcess::wait_until(const std::function<bool(const std::string&)>& holds, std::chrono::milliseconds limit) {
  std::unique_lock<std::mutex> hold(mutex_);
  // The predicate runs with mutex_ held, so it must not call output() or error_output(), which
  // would deadlock.
  return changed_.wait_for(hold, limit, [&] { return holds(out_); });
}

std::optional<int> ServerProcess::wait_exit(std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!reaped_) {
    int status = 0;
    const pid_t done = waitpid(pid_, &status, WNOHANG);
    if (done == pid_) {
      reaped_ = true;
      status_ = status;
      break;
    }
    if (std::chrono::steady_clock::now() >= deadline) {
      // Returns before end_signal_ is set, so after a timeout signal_that_ended_it() still gives
      // 0.
      stop();
      return std::nullopt;
    }
    std::this_thread::sleep_for(10ms);
  }
  // Joining first means output() is complete once this returns.
  if (out_reader_.joinable()) out_reader_.join();
  if (err_reader_.joinable()) err_reader_.join();
  if (WIFSIGNALED(status_)) {
    end_signal_ = WTERMSIG(status_);
    return std::nullopt;
  }
  return WEXITSTATUS(status_);
}

bool ServerProcess::running() {
  if (pid_ <= 0 || reaped_) return false;
  int status = 0;
  if (waitpid(pid_, &status, WNOHANG) == pid_) {
    reaped_ = true;
    status_ = status;
    return false;
  }
  return true;
}

std::string ServerProcess::output() {
  const std::lock_guard<std::mutex> hold(mutex_);
  return out_;
}

std::string ServerProcess::error_output() {
  const std::lock_guard<std::mutex> hold(mutex_);
  return err_;
}

void ServerProcess::stop() {
  // After reaping, the system may give the pid to another process, so it must not be signalled
  // again.
  if (pid_ > 0 && !reaped_) {
    kill(pid_, SIGKILL);
    int status = 0;
    waitpid(pid_, &status, 0);
    reaped_ = true;
    status_ = status;
  }
  if (out_reader_.joinable()) out_reader_.join();
  if (err_reader_.joinable()) err_reader_.join();
}

}  // namespace harness
