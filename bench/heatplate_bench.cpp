// heatplate-bench: the speed of the step and of the frame encoding, each against bounds
// measured in the same run on the same grids. The floors (bench/floors.h) are the ones to
// read: code of our own that moves exactly the traffic of a step (the grid read once and
// written twice) and of an encoding (the grid read once, a byte per cell written), the
// same instructions on every machine, and the step's own accesses without its arithmetic. The older bounds stay beside
// them: two block copies of a grid, and one plain read of it (bench/bound_benchmarks.h). Repetitions are interleaved at
// random, so that a slow spell of the machine falls on all benchmarks alike, and the ratios of medians are printed last
// as one line each.
//
// Before the benchmarks every path this processor runs is checked against the portable
// one (bench/path_check.h), and a path that gives other bits fails the run. After them
// numpy's step of the same field is checked and timed (bench/numpy_comparison.h; skipped
// with --numpy=off).

#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>

#include "bench/bound_benchmarks.h"
#include "bench/kernel_benchmarks.h"
#include "bench/numpy_comparison.h"
#include "bench/path_check.h"
#include "bench/ratio_line.h"
#include "bench/ratio_reporter.h"
#include "grid/kernels.h"

namespace {

void print_paths_compiled() {
  std::printf("\npaths compiled:");
  for (const KernelPath& path : compiled_kernel_paths())
    std::printf(" %s%s", path.name, path.runs_here() ? "" : " (not on this processor)");
  std::printf("; running: %s\n", active_kernel_path_name());
}

// Every path called directly against the bounds, then the stages as the loop runs them.
void print_ratios(const RatioReporter& reporter, const std::vector<const KernelPath*>& paths) {
  const double step_floor_us = reporter.microseconds("step_floor");
  const double step_access_us = reporter.microseconds("step_access_floor");
  const double encode_floor_us = reporter.microseconds("encode_floor");
  const double traffic = reporter.microseconds("two_memcpy");
  const double read = reporter.microseconds("read_grid");
  const double step = reporter.microseconds("relax_step");
  const double encode = reporter.microseconds("encode_frame");
  std::printf("time/relax_step_us %.2f\ntime/encode_frame_us %.2f\n", step, encode);
  for (const KernelPath* path : paths) {
    const std::string name = path->name;
    const std::string step_name = "relax_step/" + name;
    const std::string encode_name = "encode_frame/" + name;
    const double path_step = reporter.microseconds(step_name);
    const double path_encode = reporter.microseconds(encode_name);
    print_ratio(("step/floor[" + name + "]").c_str(), path_step, step_name.c_str(), step_floor_us, "step_floor");
    print_ratio(("encode/floor[" + name + "]").c_str(), path_encode, encode_name.c_str(), encode_floor_us,
                "encode_floor");
    print_ratio(("step/traffic[" + name + "]").c_str(), path_step, step_name.c_str(), traffic, "two_memcpy");
    print_ratio(("encode/traffic[" + name + "]").c_str(), path_encode, encode_name.c_str(), traffic, "two_memcpy");
  }
  print_ratio("encode/read", encode, "encode_frame", read, "read_grid");
  print_ratio("step/floor", step, "relax_step", step_floor_us, "step_floor");
  print_ratio("step/access", step, "relax_step", step_access_us, "step_access_floor");
  print_ratio("encode/floor", encode, "encode_frame", encode_floor_us, "encode_floor");
  print_ratio("step/traffic", step, "relax_step", traffic, "two_memcpy");
  print_ratio("encode/traffic", encode, "encode_frame", traffic, "two_memcpy");
}

}  // namespace

int main(int argc, char** argv) {
  const NumpyOptions numpy = take_numpy_options(argc, argv);

  // Defaults for a ratio that holds still on a busy machine; any of them can be given
  // again on the command line, which wins.
  std::vector<char*> args{argv[0]};
  char repetitions[] = "--benchmark_repetitions=15";
  char interleave[] = "--benchmark_enable_random_interleaving=true";
  char min_time[] = "--benchmark_min_time=0.05";
  char aggregates[] = "--benchmark_display_aggregates_only=true";
  char plain[] = "--benchmark_color=false";  // the output mostly goes to logs
  args.insert(args.end(), {repetitions, interleave, min_time, aggregates, plain});
  for (int i = 1; i < argc; ++i) args.push_back(argv[i]);
  int all_argc = static_cast<int>(args.size());

  register_bound_benchmarks();
  const std::vector<const KernelPath*> paths = register_kernel_benchmarks();

  benchmark::Initialize(&all_argc, args.data());
  if (benchmark::ReportUnrecognizedArguments(all_argc, args.data())) return 1;
  if (!validate_paths(paths)) return 1;
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();

  const NumpyResult numpy_result = numpy.enabled ? run_numpy_comparison(numpy) : NumpyResult{};
  print_paths_compiled();
  print_ratios(reporter, paths);
  if (numpy.enabled) {
    print_ratio("numpy/step", numpy_result.microseconds, "numpy step", reporter.microseconds("relax_step"),
                "relax_step");
  } else {
    std::printf("numpy/step skipped (--numpy=off)\n");
  }
  // A numpy step that gives other bits is a fault, not a slow result.
  return numpy.enabled && !numpy_result.identical ? 1 : 0;
}
