#pragma once
// Debian's nats-server for the tests of the run over NATS: started on a free loopback port, with
// JetStream's store in a scratch folder of its own and, if given, a configuration (users and
// their permissions), waited for until it listens; killed and started again on the same port to
// play a bus that goes away. Found through HEATPLATE_NATS_SERVER (set by CMake where it found
// the program); a test skips, saying so, where it is not.

#include <filesystem>
#include <optional>
#include <string>

#include "support/child_process.h"

namespace viewer_test {

// The program, or nullopt where it is not installed.
std::optional<std::string> nats_server_program();

// In a test's body: skips it, saying why, where there is no nats-server to run.
#define SKIP_WITHOUT_NATS_SERVER()                                                                   \
  if (!viewer_test::nats_server_program()) {                                                         \
    GTEST_SKIP() << "nats-server is not installed (Debian's nats-server, scripts/install-deps.sh), " \
                    "so the run over NATS is not tested here";                                       \
  }

class NatsServer {
 public:
  // `configuration`: the text of a nats-server configuration file, or empty for none.
  explicit NatsServer(const std::string& configuration = {});
  ~NatsServer();
  NatsServer(const NatsServer&) = delete;
  NatsServer& operator=(const NatsServer&) = delete;

  // Starts it (again) on its port; throws, with what it printed, if it does not listen.
  void start();
  // Kills it at once (SIGKILL), as a machine that goes away would, and waits for its end.
  void kill();

  std::string url() const { return "nats://127.0.0.1:" + std::to_string(port_); }
  int port() const { return port_; }

 private:
  int port_;
  std::filesystem::path folder_;
  std::optional<std::filesystem::path> configuration_;
  std::optional<harness::ChildProcess> process_;
};

}  // namespace viewer_test
