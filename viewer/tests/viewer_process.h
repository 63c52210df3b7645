#pragma once
// The viewer under test as its tests run it, and the server it reads, from the one harness.

#include <string>
#include <vector>

#include "support/child_process.h"
#include "support/listening_server.h"
#include "support/programs.h"
#include "support/scratch_folder.h"

namespace viewer_test {

using harness::EXIT_LIMIT;
using harness::ListeningServer;
using harness::STARTUP_LIMIT;

// heatplate-view with `arguments`, its standard error in its output in the order written (as
// its user sees them); `environment` holds NAME=VALUE beside the test's own.
class ViewerProcess : public harness::ChildProcess {
 public:
  explicit ViewerProcess(const std::vector<std::string>& arguments, std::vector<std::string> environment = {})
      : ChildProcess(harness::command_of(harness::VIEWER, arguments),
                     {.output = harness::Launch::Output::merged, .environment = std::move(environment), .limits = {}}) {
  }
};

// A viewer run to its end: its exit status (-1000 if a signal ended it) and its output.
struct ViewerRun {
  int status;
  std::string output;
};

inline ViewerRun run_viewer(const std::vector<std::string>& arguments) {
  ViewerProcess viewer(arguments);
  const auto status = viewer.wait_exit();
  return {status.value_or(-1000), viewer.output()};
}

}  // namespace viewer_test
