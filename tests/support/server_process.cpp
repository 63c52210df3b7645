#include "support/server_process.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <cstring>
#include <random>
#include <string_view>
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

int free_port() {
  // Below the system's range of ephemeral ports, so that no client connection of a test
  // running beside this one can take the port between this choice and the server's bind;
  // drawn at random, so that tests choosing at the same moment rarely meet.
  static std::mt19937 random(static_cast<unsigned>(getpid()) * 2654435761u ^
                             static_cast<unsigned>(std::chrono::steady_clock::now().time_since_epoch().count()));
  std::uniform_int_distribution<int> candidates(20000, 32000);
  for (int attempt = 0; attempt < 1000; ++attempt) {
    const int port = candidates(random);
    const int s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_ANY);
    address.sin_port = htons(static_cast<uint16_t>(port));
    const bool free = bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    close(s);
    if (free) return port;
  }
  throw std::runtime_error("no free port");
}

bool port_is_listening(int port) {
  // Read from the kernel's socket table rather than probed: a probe would be the
  // server's one client, or could take the port from under it.
  std::ifstream table("/proc/net/tcp");
  char wanted[16];
  std::snprintf(wanted, sizeof wanted, ":%04X", port);
  std::string line;
  std::getline(table, line);
  while (std::getline(table, line)) {
    std::istringstream fields(line);
    std::string slot, local, remote, state;
    fields >> slot >> local >> remote >> state;
    if (state == "0A" && local.size() > 5 && local.compare(local.size() - 5, 5, wanted) == 0) return true;
  }
  return false;
}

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
      const rlimit value{limit.value, limit.value};
      setrlimit(limit.resource, &value);
    }
    const int null_in = open("/dev/null", O_RDONLY);
    dup2(null_in, 0);
    dup2(out_pipe[1], 1);
    dup2(err_pipe[1], 2);
    execvp(argv[0], argv.data());
    _exit(127);
  }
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
      stop();
      return std::nullopt;
    }
    std::this_thread::sleep_for(10ms);
  }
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

int count_of(const std::string& haystack, const std::string& text) {
  int n = 0;
  for (std::size_t at = haystack.find(text); at != std::string::npos; at = haystack.find(text, at + text.size())) ++n;
  return n;
}

namespace {

// The receiver's lines may fall anywhere between the loop's marks; each is found by its
// start and taken out whole. Scanned by hand rather than with a regular expression: a
// long run prints megabytes.
bool is_number_at(std::string_view text, std::size_t& at) {
  if (at < text.size() && text[at] == '-') ++at;
  const std::size_t first = at;
  while (at < text.size() && text[at] >= '0' && text[at] <= '9') ++at;
  return at > first;
}

// The length of the receiver's line that starts at `at`, or 0 when none does.
std::size_t receiver_line_at(std::string_view text, std::size_t at) {
  static constexpr std::string_view receive_line = "\nEl thread ha recibido  ";
  static constexpr std::string_view spot_line = "Recibidos ";
  static constexpr std::string_view receiver_ending = "\nThread terminando...\n";
  const std::string_view rest = text.substr(at);
  if (rest.starts_with(receiver_ending)) return receiver_ending.size();
  if (rest.starts_with(receive_line)) {
    std::size_t k = receive_line.size();
    if (!is_number_at(rest, k) || !rest.substr(k).starts_with(" bytes (")) return 0;
    const std::size_t text_end = rest.find(")\n", k);
    return text_end == std::string_view::npos ? 0 : text_end + 2;
  }
  if (rest.starts_with(spot_line)) {
    std::size_t k = spot_line.size();
    if (!is_number_at(rest, k) || !rest.substr(k).starts_with(" y ")) return 0;
    k += 3;
    if (!is_number_at(rest, k) || !rest.substr(k).starts_with(" \n")) return 0;
    return k + 2;
  }
  return 0;
}

}  // namespace

namespace {

bool take(std::string_view text, std::size_t& at, std::string_view expected) {
  if (!text.substr(at).starts_with(expected)) return false;
  at += expected.size();
  return true;
}

bool take_digits(std::string_view text, std::size_t& at, std::size_t count) {
  for (std::size_t k = 0; k < count; ++k, ++at)
    if (at >= text.size() || text[at] < '0' || text[at] > '9') return false;
  return true;
}

// "Tiempo es %e )\n": a sign, one digit, six decimals and a two-digit exponent.
bool take_timing_report(std::string_view text, std::size_t& at) {
  if (!take(text, at, "Tiempo es ")) return false;
  take(text, at, "-");
  if (!take_digits(text, at, 1) || !take(text, at, ".") || !take_digits(text, at, 6) || !take(text, at, "e"))
    return false;
  if (!take(text, at, "+") && !take(text, at, "-")) return false;
  return take_digits(text, at, 2) && take(text, at, " )\n");
}

// The receiver's last lines, if they fall here: its last receive (if it falls here too)
// and its ending.
// Each of the two is a line of its own, so they may also fall on either side of another.
void take_receiver_end(std::string_view text, std::size_t& at) {
  std::size_t k = at;
  if (take(text, k, "\nEl thread ha recibido  ") && is_number_at(text, k) && take(text, k, " bytes (")) {
    const std::size_t close = text.find(")\n", k);
    if (close != std::string_view::npos) at = close + 2;
  }
  k = at;
  if (take(text, k, "\nThread terminando...\n")) at = k;
}

}  // namespace

bool ends_in_order(const std::string& output) {
  const std::size_t report = output.rfind("Tiempo es ");
  if (report == std::string::npos) return false;
  const std::string_view text(output.data() + report, output.size() - report);
  std::size_t at = 0;
  if (!take_timing_report(text, at)) return false;
  take_receiver_end(text, at);
  if (!take(text, at, "Esperando el fin del thread de comunicaci\xF3n...\n")) return false;
  take_receiver_end(text, at);
  return take(text, at, "Cerrando el socket...\n") && at == text.size();
}

int count_status_marks(const std::string& output) {
  static constexpr std::string_view started = "Thread iniciado \n";
  const std::size_t begin = output.find(started);
  const std::size_t end = output.find("Tiempo es ");
  if (begin == std::string::npos || end == std::string::npos || end < begin) return -1;
  const std::string_view loop(output.data() + begin + started.size(), end - begin - started.size());

  std::string marks_only;
  marks_only.reserve(loop.size());
  for (std::size_t k = 0; k < loop.size();) {
    const std::size_t skip = (loop[k] == '\n' || loop[k] == 'R') ? receiver_line_at(loop, k) : 0;
    if (skip > 0) {
      k += skip;
    } else {
      marks_only.push_back(loop[k++]);
    }
  }

  int marks = 0;
  for (std::size_t k = 0; k < marks_only.size();) {
    if (marks_only[k] == '.') {
      ++marks;
      ++k;
    } else if (marks_only[k] == '\n') {
      ++k;  // a line end inside a command's text, shown in its status line
    } else if (marks_only[k] == ' ') {
      const std::size_t line_end = marks_only.find('\n', k);
      if (line_end == std::string::npos) return -1;
      ++marks;
      k = line_end + 1;
    } else {
      return -1;  // something the loop does not print
    }
  }
  return marks;
}

}  // namespace harness
