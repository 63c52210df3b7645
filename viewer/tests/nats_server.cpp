/*
 * Runs nats-server as a child process that a test can kill and start again. The constructor
 * settles the port, the folder and any configuration once, and `start()` reuses them, so a
 * restarted server has the same address and JetStream store. `start()` returns only once the port
 * listens, and `kill()` only once the process has ended.
 */
#include "nats_server.h"

#include <signal.h>

#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <thread>
#include <vector>

#include "support/ports.h"
#include "support/scratch_folder.h"

namespace viewer_test {

std::optional<std::string> nats_server_program() {
  const char* program = std::getenv("HEATPLATE_NATS_SERVER");
  // An empty variable, or a path where nothing exists, counts as not installed.
  if (program == nullptr || *program == '\0' || !std::filesystem::exists(program)) return std::nullopt;
  return std::string(program);
}

NatsServer::NatsServer(const std::string& configuration)
    : port_(harness::free_port()), folder_(harness::scratch_folder("nats-server")) {
  if (!configuration.empty()) {
    configuration_ = folder_ / "nats-server.conf";
    // The temporary stream closes at the end of this statement, so the file is complete before
    // `start()` hands it to the server.
    std::ofstream(*configuration_) << configuration;
  }
  start();
}

NatsServer::~NatsServer() { kill(); }

void NatsServer::start() {
  const std::optional<std::string> program = nats_server_program();
  if (!program) throw std::runtime_error("nats-server is not installed");
  std::vector<std::string> command = {*program,
                                      "--addr",
                                      "127.0.0.1",
                                      "--port",
                                      std::to_string(port_),
                                      "--jetstream",
                                      "--store_dir",
                                      (folder_ / "jetstream").string()};
  if (configuration_) {
    command.push_back("--config");
    command.push_back(configuration_->string());
  }
  process_.emplace(command,
                   harness::Launch{.output = harness::Launch::Output::merged, .environment = {}, .limits = {}});
  const auto deadline = std::chrono::steady_clock::now() + harness::STARTUP_LIMIT;
  while (!harness::port_is_listening(port_)) {
    // A server that exits early ends the wait at once instead of using up the whole limit.
    if (!process_->running() || std::chrono::steady_clock::now() > deadline) {
      throw std::runtime_error("nats-server did not listen on port " + std::to_string(port_) + ":\n" +
                               process_->output());
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

void NatsServer::kill() {
  // Lets the destructor run after a test has already killed the server.
  if (!process_) return;
  if (process_->running()) process_->send_signal(SIGKILL);
  process_->wait_exit();
  process_.reset();
}

}  // namespace viewer_test
