/*
 * Runs each kernel path from the same start field and compares its grids and encoded frame with
 * those of the first compiled path. All runs go through the shared live grid, which is set up anew
 * each time, so they must follow one another.
 */
#include "bench/path_check.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>

#include "bench/bench_field.h"
#include "grid/grid.h"

namespace {

constexpr int VALIDATION_STEPS = 60;
// The 11-wide square is clipped at both ends: 3 - 5 = -2 and 497 + 5 = 502 on a 500-cell side.
constexpr std::int32_t VALIDATION_SPOT[3] = {3, 497, 1000};  // a late spot that reaches two edges

struct PathOutcome {
  std::vector<double> current, previous;
  std::vector<std::uint8_t> frame;
};

// The field of prepare_field stepped by one path alone, a spot painted half-way, then
// encoded by the same path.
PathOutcome run_path(const KernelPath& path) {
  prepare_field();
  PathOutcome outcome{{current_grid.begin(), current_grid.end()},
                      std::vector<double>(GRID_CELLS),
                      std::vector<std::uint8_t>(FRAME_BYTES)};
  for (int step = 0; step < VALIDATION_STEPS; ++step) {
    if (step == VALIDATION_STEPS / 2) {
      // paint_spot works on the live grid, so the path's own grid goes there and back; without the
      // copy in, the first 30 steps would be lost.
      std::copy(outcome.current.begin(), outcome.current.end(), current_grid.begin());
      paint_spot(VALIDATION_SPOT[0], VALIDATION_SPOT[1], VALIDATION_SPOT[2]);
      std::copy(current_grid.begin(), current_grid.end(), outcome.current.begin());
    }
    path.snapshot_and_relax(outcome.current.data(), outcome.previous.data());
  }
  path.encode_cells(outcome.current.data(), outcome.frame.data(), GRID_CELLS);
  return outcome;
}

}  // namespace

bool validate_paths(const std::vector<const KernelPath*>& paths) {
  const PathOutcome portable = run_path(compiled_kernel_paths().front());
  std::string differing;
  for (const KernelPath* path : paths) {
    const PathOutcome outcome = run_path(*path);
    // No tolerance: a last-bit rounding difference in one cell counts.
    if (outcome.current != portable.current || outcome.previous != portable.previous || outcome.frame != portable.frame)
      differing += std::string(" ") + path->name;
  }
  std::string checked;
  for (const KernelPath* path : paths) checked += std::string(" ") + path->name;
  // An empty list of paths also ends here as a yes.
  if (differing.empty()) {
    std::printf("validates: yes (%d steps, paths%s against %s)\n", VALIDATION_STEPS, checked.c_str(),
                compiled_kernel_paths().front().name);
  } else {
    std::printf("validates: no (differs from %s:%s)\n", compiled_kernel_paths().front().name, differing.c_str());
  }
  std::fflush(stdout);
  return differing.empty();
}
