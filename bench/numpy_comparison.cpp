/*
 * Checks the C++ stepping against a numpy script and times the script. The scenario is run here on
 * the shared current_grid, whose raw bytes go to a temporary file; the script gets that file and
 * the scenario as arguments. Its output is captured in a second file and parsed for a verdict and
 * a time.
 */
#include "bench/numpy_comparison.h"

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "bench/bench_field.h"
#include "grid/grid.h"

namespace {

// The field the numpy script rebuilds: the spots of prepare_field, steps, one more spot
// half-way. The script is told the same list, so the two cannot drift apart.
constexpr int NUMPY_CHECK_STEPS = 40;
constexpr int LATE_SPOT_STEP = 17;
constexpr std::int32_t LATE_SPOT[3] = {377, 51, 300};

// Each spot is written as step:x,y,z numbers, the late one as 17:377,51,300. The step-0 spots are
// literals and have to match what prepare_field paints.
std::string numpy_scenario_arguments() {
  std::string args = "--steps " + std::to_string(NUMPY_CHECK_STEPS);
  args += " --spot 0:250,240,200 --spot 0:0,0,200 --spot 0:499,499,-99 --spot 0:120,300,999";
  args += " --spot " + std::to_string(LATE_SPOT_STEP) + ":" + std::to_string(LATE_SPOT[0]) + "," +
          std::to_string(LATE_SPOT[1]) + "," + std::to_string(LATE_SPOT[2]);
  return args;
}

void run_scenario() {
  prepare_field();
  for (int step = 0; step < NUMPY_CHECK_STEPS; ++step) {
    // Painted before the step with this index, so 17 steps run without the spot and 23 with it.
    if (step == LATE_SPOT_STEP) paint_spot(LATE_SPOT[0], LATE_SPOT[1], LATE_SPOT[2]);
    relax_step();
  }
}

}  // namespace

NumpyOptions take_numpy_options(int& argc, char** argv) {
  NumpyOptions options{true, HEATPLATE_NUMPY_SCRIPT, HEATPLATE_NUMPY_PYTHON};
  // Kept arguments slide down in place, starting after the program name; kept never passes i, so
  // no unread entry is overwritten.
  int kept = 1;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--numpy=off") {
      options.enabled = false;
    } else if (arg.rfind("--numpy_script=", 0) == 0) {
      // 15 is the length of the prefix, here and for --numpy_python=.
      options.script = arg.substr(15);
    } else if (arg.rfind("--numpy_python=", 0) == 0) {
      options.python = arg.substr(15);
    } else {
      argv[kept++] = argv[i];
    }
  }
  argc = kept;
  return options;
}

NumpyResult run_numpy_comparison(const NumpyOptions& options) {
  namespace fs = std::filesystem;
  std::error_code error;
  const fs::path dir = fs::temp_directory_path(error);
  if (error) {
    std::printf("numpy: no temporary directory (%s)\n", error.message().c_str());
    return {};
  }
  const std::string stem =
      "heatplate-numpy-" + std::to_string(std::chrono::steady_clock::now().time_since_epoch().count());
  const fs::path grid_file = dir / (stem + ".grid");
  const fs::path result_file = dir / (stem + ".out");

  run_scenario();
  {
    // The enclosing block closes the file before the script opens it.
    std::ofstream out(grid_file, std::ios::binary);
    out.write(reinterpret_cast<const char*>(current_grid.data()), static_cast<std::streamsize>(sizeof current_grid));
    if (!out) {
      std::printf("numpy: cannot write %s\n", grid_file.string().c_str());
      return {};
    }
  }
  const std::string command = "\"" + options.python + "\" \"" + options.script + "\" --grid \"" + grid_file.string() +
                              "\" " + numpy_scenario_arguments() + " > \"" + result_file.string() + "\" 2>&1";
  std::fflush(stdout);
  const int status = std::system(command.c_str());

  // Holds stderr as well, so a script's error messages get printed below.
  std::ifstream in(result_file);
  std::string line;
  double seconds = 0.0;
  bool identical = false;
  std::string output;
  while (std::getline(in, line)) {
    output += "  " + line + "\n";
    // The number starts after the 19 characters of the prefix; without such a line seconds stays 0
    // and the result is rejected.
    if (line.rfind("numpy_step_seconds ", 0) == 0) seconds = std::atof(line.c_str() + 19);
    if (line.rfind("bit-identical yes", 0) == 0) identical = true;
  }
  fs::remove(grid_file, error);
  fs::remove(result_file, error);
  std::printf("numpy script:\n%s", output.c_str());
  if (status != 0 || !identical || seconds <= 0.0) {
    std::printf("numpy: NOT bit-identical, or the script did not run (%s)\n", command.c_str());
    return {};
  }
  // Seconds to microseconds: 0.0025 becomes 2500.
  return {true, seconds * 1e6};
}
