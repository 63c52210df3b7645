/*
 * Starts a program for a test with its output going to a temporary file, then polls that file and
 * the process until the expected text or the exit comes, or time runs out. The destructor kills
 * and reaps a child still running and removes the file. Helpers pick the launcher, a scratch
 * folder and a free port.
 */
#include "child_process.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace viewer_test {

namespace {
constexpr std::chrono::milliseconds POLL{20};

std::string environment(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? value : "";
}
}  // namespace

std::vector<std::string> launched_command(const std::string& program) {
  // A launcher applies only when the program equals its variable's value exactly. It becomes one
  // word of the command, before the program, so it cannot carry arguments of its own.
  for (const auto& [variable, launcher] : {std::pair{"HEATPLATE_VIEWER", "HEATPLATE_VIEWER_LAUNCHER"},
                                           std::pair{"HEATPLATE_SERVER", "HEATPLATE_SERVER_LAUNCHER"}}) {
    const std::string runs_it = environment(launcher);
    if (!runs_it.empty() && program == environment(variable)) return {runs_it, program};
  }
  return {program};
}

bool viewer_is_windows() { return environment("HEATPLATE_VIEWER_PLATFORM") == "windows"; }

bool viewer_is_emulated() { return !environment("HEATPLATE_VIEWER_LAUNCHER").empty(); }

std::filesystem::path scratch_folder(std::string_view name) {
  const auto folder = std::filesystem::temp_directory_path() /
                      ("heatplate-view-test-" + std::string(name) + "-" + std::to_string(getpid()));
  // Empties what an earlier process with the same id left; a second call with the same name in one
  // process also starts afresh.
  std::filesystem::remove_all(folder);
  std::filesystem::create_directories(folder);
  return folder;
}

ChildProcess::ChildProcess(const std::string& program, const std::vector<std::string>& arguments) {
  static int counter = 0;
  output_file_ = std::filesystem::temp_directory_path() /
                 ("heatplate-child-" + std::to_string(getpid()) + "-" + std::to_string(counter++) + ".out");

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, output_file_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  // Actions run in the order added: stdout must already be the file when stderr is made a copy of
  // it. Sharing one open file, the two append in turn rather than overwrite each other.
  posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);

  std::vector<std::string> words = launched_command(program);
  words.insert(words.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  // These pointers lead into `words`, which must not change until the spawn has returned.
  for (auto& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);

  const int failed = posix_spawnp(&pid_, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (failed != 0) throw std::runtime_error("cannot start " + program);
}

ChildProcess::~ChildProcess() {
  // Once reaped, the id may belong to another process, so it is neither signalled nor waited for
  // again.
  if (!exited_) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  std::error_code ignored;
  std::filesystem::remove(output_file_, ignored);
}

std::optional<int> ChildProcess::wait_for_exit(std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!exited_) {
    int status = 0;
    const pid_t done = waitpid(pid_, &status, WNOHANG);
    if (done == pid_) {
      exited_ = true;
      // One number tells both endings apart: exit code 3 gives 3, death by SIGKILL (9) gives -9.
      status_ = WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
      break;
    }
    // Asked after the look at the child, so a limit of zero still looks once. On a timeout the
    // child runs on and may be waited for again.
    if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
    std::this_thread::sleep_for(POLL);
  }
  return status_;
}

// Reads the whole file afresh, so wait_for_output also finds text printed before it was called or
// split over several writes.
std::string ChildProcess::output() const {
  std::ifstream file(output_file_, std::ios::binary);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

bool ChildProcess::wait_for_output(std::string_view text, std::chrono::milliseconds limit) const {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    if (output().find(text) != std::string::npos) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(POLL);
  }
}

void ChildProcess::send_signal(int signal_number) const {
  if (!exited_) kill(pid_, signal_number);
}

unsigned short free_loopback_port() {
  const int probe = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the system choose; getsockname then reads the choice back into `address`.
  address.sin_port = 0;
  socklen_t length = sizeof address;
  if (probe < 0 || bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      getsockname(probe, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    throw std::runtime_error("no free loopback port");
  }
  close(probe);
  return ntohs(address.sin_port);
}

}  // namespace viewer_test
