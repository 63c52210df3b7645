#pragma once
// The built programs the tests run, and what the server's first frame looks like.

#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>

#include "child_process.h"

namespace viewer_test {

// The native build's, or the cross build's that the environment names (child_process.h).
inline std::string program_under_test(const char* variable, const char* native) {
  const char* named = std::getenv(variable);
  return named != nullptr && *named != '\0' ? named : native;
}
inline const std::string SERVER_PROGRAM = program_under_test("HEATPLATE_SERVER", HEATPLATE_SERVER_PROGRAM);
inline const std::string VIEWER_PROGRAM = program_under_test("HEATPLATE_VIEWER", HEATPLATE_VIEWER_PROGRAM);

inline constexpr std::chrono::seconds START_LIMIT{10};
inline constexpr std::chrono::seconds EXIT_LIMIT{15};

// The server listening on a free loopback port, waiting for its one client.
struct RunningServer {
  unsigned short port = free_loopback_port();
  ChildProcess process{SERVER_PROGRAM, {std::to_string(port)}};

  RunningServer() { process.wait_for_output("Abriendo puerto", START_LIMIT); }
};

// The byte of cell (row, column) in the first frame: the start field after one step.
inline int first_frame_byte(int row, int column) {
  if (row == 0) return 0;
  if (row == 499 || column == 0 || column == 499) return 100;
  if (row == 1) return column == 1 || column == 498 ? 62 : 56;
  if (row == 498) return column == 1 || column == 498 ? 87 : 81;
  if (column == 1 || column == 498) return 81;
  return 74;
}

}  // namespace viewer_test
