// A spot that a client sends the moment it connects is painted on the start state and
// shows in the first frame: the start state is written before the receiver thread can
// paint into the grid.
//
// Whether a receiver that started first would get to paint before the start state is
// written is a matter of timing, so the test does not leave it to timing: it traces the
// server's main thread (ptrace) and holds it, from the moment it starts the receiver
// thread, until the receiver has painted the spot. A start state written after the
// receiver starts would then erase the spot every time.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/ptrace.h>
#include <sys/syscall.h>
#include <sys/wait.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>

#include "support/frame_client.h"
#include "support/plate_model.h"
#include "support/server_process.h"

namespace harness {
namespace {

// The system call that a thread of the server sleeps in, as /proc shows it; -1 while the
// thread runs.
long sleeping_in(pid_t pid, pid_t tid) {
  const std::string task = "/proc/" + std::to_string(pid) + "/task/" + std::to_string(tid);
  std::ifstream stat(task + "/stat");
  std::string line;
  std::getline(stat, line);
  // The state follows the name, which is in parentheses and may itself hold any byte.
  const std::size_t name_end = line.rfind(')');
  if (name_end == std::string::npos || name_end + 2 >= line.size() || line[name_end + 2] != 'S') return -1;
  std::ifstream current(task + "/syscall");  // the call's number, or "running"
  std::string number;
  current >> number;
  if (number.empty() || std::isdigit(static_cast<unsigned char>(number[0])) == 0) return -1;
  return std::stol(number);
}

// Holds the server's main thread so that its receiver thread handles the first message
// before the main thread goes on from starting it. The main thread is traced from before
// it accepts the client; once it has created the receiver thread it runs from one system
// call to the next, and the first console line it then writes holds it, with the console's
// lock in its hands. (Thread creation is let through: the sanitizers' wrappers of it wait
// for the main thread.) Once the receiver waits for that lock to print its own lines, the
// main thread is let on through the write and held again right after its release of the
// lock has woken the receiver (one more system call). It is let go once the receiver has
// printed the spot's line and sleeps in its next receive: it has painted the spot by then.
class ReceiverFirst {
 public:
  explicit ReceiverFirst(pid_t server) : server_(server) {}
  ReceiverFirst(const ReceiverFirst&) = delete;
  ReceiverFirst& operator=(const ReceiverFirst&) = delete;
  ~ReceiverFirst() {
    if (traced_) ptrace(PTRACE_DETACH, server_, nullptr, nullptr);
  }

  // Before the client connects.
  ::testing::AssertionResult attach() {
    if (ptrace(PTRACE_SEIZE, server_, nullptr, PTRACE_O_TRACECLONE | PTRACE_O_TRACESYSGOOD) != 0)
      return ::testing::AssertionFailure() << "ptrace(PTRACE_SEIZE) of the server: " << std::strerror(errno);
    traced_ = true;
    return ::testing::AssertionSuccess();
  }

  // Runs the server as above until its receiver has printed `spot_line` and waits again.
  ::testing::AssertionResult hold_until_painted(ServerProcess& server, const std::string& spot_line) {
    const auto deadline = std::chrono::steady_clock::now() + STARTUP_LIMIT;
    while (std::chrono::steady_clock::now() < deadline) {
      int status = 0;
      const pid_t stopped = waitpid(-1, &status, __WALL | WNOHANG);
      if (stopped < 0) return ::testing::AssertionFailure() << "waitpid: " << std::strerror(errno);
      if (stopped == server_ && !WIFSTOPPED(status)) {
        traced_ = false;
        return ::testing::AssertionFailure() << "the server ended while held: " << server.output();
      }
      if (stopped > 0 && stopped != server_) {
        // A new thread, at its first stop: it runs on untraced.
        ptrace(PTRACE_DETACH, stopped, nullptr, nullptr);
      } else if (stopped == server_ && !take_stop(status)) {
        return ::testing::AssertionFailure() << failure_;
      }
      if (main_stopped_ && painted(server, spot_line)) {
        traced_ = false;
        if (ptrace(PTRACE_DETACH, server_, nullptr, nullptr) != 0)
          return ::testing::AssertionFailure() << "ptrace(PTRACE_DETACH): " << std::strerror(errno);
        return ::testing::AssertionSuccess();
      }
      if (main_stopped_ && phase_ == Phase::writing_console && sleeping_in(server_, receiver_) == SYS_futex) {
        // The receiver waits for the console's lock, which the main thread holds.
        phase_ = Phase::releasing_console;
        resume();
      }
      if (stopped == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return ::testing::AssertionFailure() << "the receiver did not paint the spot while the server was held ("
                                         << phase_name() << "): " << server.output();
  }

 private:
  enum class Phase {
    creating_receiver,  // until the receiver has been created and the main thread writes a console line
    writing_console,    // held at that write, holding the console's lock
    releasing_console,  // let on until the lock's release has woken the receiver
    console_released,   // held there
  };

  const char* phase_name() const {
    switch (phase_) {
      case Phase::creating_receiver: return "the receiver thread was not created";
      case Phase::writing_console: return "held at the main thread's console line";
      case Phase::releasing_console: return "releasing the console";
      case Phase::console_released: return "held after releasing the console";
    }
    return "";
  }

  void resume() {
    main_stopped_ = false;
    ptrace(PTRACE_SYSCALL, server_, nullptr, nullptr);
  }

  // One stop of the main thread: decides whether it stays stopped. False on a stop that
  // the hold cannot go on from (failure_ says which).
  bool take_stop(int status) {
    main_stopped_ = true;
    const int event = status >> 16;
    if (event == PTRACE_EVENT_CLONE) {
      unsigned long thread = 0;
      ptrace(PTRACE_GETEVENTMSG, server_, nullptr, &thread);
      receiver_ = static_cast<pid_t>(thread);  // the last thread made before the console line
      resume();
      return true;
    }
    if (WSTOPSIG(status) != (SIGTRAP | 0x80)) {
      // Any other stop: a signal is handed on as it came.
      main_stopped_ = false;
      ptrace(PTRACE_SYSCALL, server_, nullptr, event == 0 ? WSTOPSIG(status) : 0);
      return true;
    }
    __ptrace_syscall_info call{};
    if (ptrace(PTRACE_GET_SYSCALL_INFO, server_, sizeof call, &call) <= 0) {
      failure_ = std::string("ptrace(PTRACE_GET_SYSCALL_INFO): ") + std::strerror(errno);
      return false;
    }
    const bool entry = call.op == PTRACE_SYSCALL_INFO_ENTRY;
    if (entry) syscall_ = static_cast<long>(call.entry.nr);
    const bool console_write = entry && syscall_ == SYS_write && call.entry.args[0] == 1;
    switch (phase_) {
      case Phase::creating_receiver:
        if (console_write && receiver_ != 0) {
          phase_ = Phase::writing_console;
          return true;
        }
        break;
      case Phase::releasing_console:
        if (console_write) {
          failure_ = "the main thread wrote its next console line without waking the receiver";
          return false;
        }
        if (!entry && syscall_ == SYS_futex) {
          phase_ = Phase::console_released;
          return true;
        }
        break;
      case Phase::writing_console:
      case Phase::console_released: break;
    }
    resume();
    return true;
  }

  // The receiver has printed the spot's line and sleeps in its next receive.
  bool painted(ServerProcess& server, const std::string& spot_line) const {
    return receiver_ != 0 && server.output().find(spot_line) != std::string::npos &&
           sleeping_in(server_, receiver_) == SYS_recvfrom;
  }

  pid_t server_;
  bool traced_ = false;
  bool main_stopped_ = false;
  pid_t receiver_ = 0;
  long syscall_ = -1;  // the main thread's system call between its entry and exit stops
  Phase phase_ = Phase::creating_receiver;
  std::string failure_;
};

TEST(ServerFirstSpot, ASpotSentOnConnectingIsPaintedOnTheStartState) {
  // The hold traces the server itself; under an emulator the traced process is the emulator.
  if (server_is_emulated()) GTEST_SKIP() << "the server runs under an emulator";
  const int port = free_port();
  ServerProcess server;
  server.start_listening(port);
  ReceiverFirst hold(server.pid());
  ASSERT_TRUE(hold.attach());

  FrameClient client;
  ASSERT_TRUE(client.connect(port, STARTUP_LIMIT));
  ASSERT_TRUE(client.send(spot_message(250, 240, 200)));
  ASSERT_TRUE(hold.hold_until_painted(server, "Recibidos 250 y 240 \n"));

  ASSERT_TRUE(client.wait_frames(1, STARTUP_LIMIT));
  model::Plate without_spot = model::Plate::start();
  model::Plate expected = without_spot;
  expected.paint(250, 240, 200);
  expected.step();
  without_spot.step();
  const Frame first = client.frame(0);
  EXPECT_FALSE(first == without_spot.frame()) << "the spot was lost: the start state was written over it";
  EXPECT_TRUE(first == expected.frame()) << "the first frame is not the start state with the spot, stepped";

  ASSERT_TRUE(client.send("end"));
  ASSERT_TRUE(client.wait_closed(EXIT_LIMIT));
  const auto status = server.wait_exit();
  ASSERT_TRUE(status.has_value()) << server.error_output();
  EXPECT_EQ(*status, 0);
}

}  // namespace
}  // namespace harness
