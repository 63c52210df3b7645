// Speed of the step and of the frame encoding, each against bounds measured in the same
// run on the same grids. The floors (bench/floors.h) are the ones to read: code of our own
// that moves exactly the traffic of a step (the grid read once and written twice) and of
// an encoding (the grid read once, a byte per cell written), the same instructions on
// every machine. The older bounds stay beside them: two block copies of a grid (a step
// made as a block copy and a sweep), whose speed depends on the copy method the C library
// picks for the cache sizes it detects, and one plain read of a grid.
// Repetitions are interleaved at random, so that a slow spell of the machine falls on all
// benchmarks alike, and the ratios of medians are printed last as one line each.
//
// Before the benchmarks every path this processor runs is checked against the portable
// one, grids and frames bit for bit, and the verdict printed as one "validates: yes/no"
// line; a path that gives other bits fails the run. After the benchmarks the numpy step
// of the same field is run by a script, which checks that it gives the same bits as
// relax_step and times it (skipped with --numpy=off).

#include <benchmark/benchmark.h>
#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include <algorithm>
#include <bit>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "bench/bench_field.h"
#include "bench/floors.h"
#include "bench/ratio_line.h"
#include "grid/grid.h"
#include "grid/kernels.h"

namespace {

constexpr std::size_t GRID_BYTES = sizeof(TemperatureGrid);

// ---- bounds ----

void step_floor_bench(benchmark::State& state) {
  prepare_field();
  for (auto _ : state) {
    step_floor(current_grid.data(), previous_grid.data());
    benchmark::ClobberMemory();
  }
}

void encode_floor_bench(benchmark::State& state) {
  prepare_field();
  relax_step();
  for (auto _ : state) {
    encode_floor(current_grid.data(), frame_buffer.data());
    benchmark::ClobberMemory();
  }
}

void two_memcpy(benchmark::State& state) {
  prepare_field();
  for (auto _ : state) {
    std::memcpy(previous_grid.data(), current_grid.data(), GRID_BYTES);
    benchmark::ClobberMemory();
    std::memcpy(current_grid.data(), previous_grid.data(), GRID_BYTES);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * 2 * static_cast<std::int64_t>(GRID_BYTES));
}

// Every byte of the grid loaded once, four independent chains so that only the memory
// system sets the pace. Elsewhere than on x86, plain C++ that the compiler vectorises.
void read_grid(benchmark::State& state) {
  prepare_field();
  const double* cells = current_grid.data();
#ifndef __SSE2__
  for (auto _ : state) {
    std::uint64_t any = 0;
    for (std::size_t k = 0; k < GRID_CELLS; ++k) any |= std::bit_cast<std::uint64_t>(cells[k]);
    benchmark::DoNotOptimize(any);
  }
#else
  for (auto _ : state) {
    __m128d a = _mm_setzero_pd(), b = a, c = a, d = a;
    for (std::size_t k = 0; k < GRID_CELLS; k += 8) {
      a = _mm_or_pd(a, _mm_loadu_pd(cells + k));
      b = _mm_or_pd(b, _mm_loadu_pd(cells + k + 2));
      c = _mm_or_pd(c, _mm_loadu_pd(cells + k + 4));
      d = _mm_or_pd(d, _mm_loadu_pd(cells + k + 6));
    }
    __m128d all = _mm_or_pd(_mm_or_pd(a, b), _mm_or_pd(c, d));
    benchmark::DoNotOptimize(all);
  }
#endif
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(GRID_BYTES));
}

// ---- the stages as the loop runs them: lock, active path ----

void relax_step_bench(benchmark::State& state) {
  prepare_field();
  for (auto _ : state) {
    relax_step();
    benchmark::ClobberMemory();
  }
  state.SetLabel(relax_path_name());
}

void encode_frame_bench(benchmark::State& state) {
  prepare_field();
  relax_step();
  for (auto _ : state) {
    encode_frame();
    benchmark::ClobberMemory();
  }
  state.SetLabel(relax_path_name());
}

// ---- every path this processor runs, called directly ----

void step_path(benchmark::State& state, const KernelPath* path) {
  prepare_field();
  for (auto _ : state) {
    path->snapshot_and_relax(current_grid.data(), previous_grid.data());
    benchmark::ClobberMemory();
  }
}

void encode_path(benchmark::State& state, const KernelPath* path) {
  prepare_field();
  relax_step();
  for (auto _ : state) {
    path->encode_cells(current_grid.data(), frame_buffer.data(), GRID_CELLS);
    benchmark::ClobberMemory();
  }
}

// ---- the paths' own check ----

constexpr int VALIDATION_STEPS = 60;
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
      std::copy(outcome.current.begin(), outcome.current.end(), current_grid.begin());
      paint_spot(VALIDATION_SPOT[0], VALIDATION_SPOT[1], VALIDATION_SPOT[2]);
      std::copy(current_grid.begin(), current_grid.end(), outcome.current.begin());
    }
    path.snapshot_and_relax(outcome.current.data(), outcome.previous.data());
  }
  path.encode_cells(outcome.current.data(), outcome.frame.data(), GRID_CELLS);
  return outcome;
}

// Every runnable path against the portable one (the first): prints the verdict line and
// says whether all agree.
bool validate_paths(const std::vector<const KernelPath*>& paths) {
  const PathOutcome portable = run_path(compiled_kernel_paths().front());
  std::string differing;
  for (const KernelPath* path : paths) {
    const PathOutcome outcome = run_path(*path);
    if (outcome.current != portable.current || outcome.previous != portable.previous || outcome.frame != portable.frame)
      differing += std::string(" ") + path->name;
  }
  std::string checked;
  for (const KernelPath* path : paths) checked += std::string(" ") + path->name;
  if (differing.empty()) {
    std::printf("validates: yes (%d steps, paths%s against %s)\n", VALIDATION_STEPS, checked.c_str(),
                compiled_kernel_paths().front().name);
  } else {
    std::printf("validates: no (differs from %s:%s)\n", compiled_kernel_paths().front().name, differing.c_str());
  }
  std::fflush(stdout);
  return differing.empty();
}

// Collects the median real time (microseconds) of every benchmark as it is reported.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      if (run.error_occurred) continue;
      const std::string name = run.run_name.function_name;
      const double us = run.GetAdjustedRealTime();
      if (run.run_type == Run::RT_Aggregate) {
        if (run.aggregate_name == "median") medians_[name] = us;
      } else {
        singles_[name].push_back(us);
      }
    }
  }

  // The median if repetitions gave one, else the one run (or the middle of the runs).
  double microseconds(const std::string& name) const {
    if (const auto m = medians_.find(name); m != medians_.end()) return m->second;
    const auto s = singles_.find(name);
    if (s == singles_.end() || s->second.empty()) return 0.0;
    std::vector<double> v = s->second;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
  }

 private:
  std::map<std::string, double> medians_;
  std::map<std::string, std::vector<double>> singles_;
};

// ---- numpy ----

// The script and its interpreter come from the build (HEATPLATE_NUMPY_SCRIPT and
// HEATPLATE_NUMPY_PYTHON) and can be given on the command line.
struct NumpyOptions {
  bool enabled = true;
  std::string script = HEATPLATE_NUMPY_SCRIPT;
  std::string python = HEATPLATE_NUMPY_PYTHON;
};

// The field the numpy script rebuilds: the spots of prepare_field, steps, one more spot
// half-way. The script is told the same list, so the two cannot drift apart.
constexpr int NUMPY_CHECK_STEPS = 40;
constexpr int LATE_SPOT_STEP = 17;
constexpr std::int32_t LATE_SPOT[3] = {377, 51, 300};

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
    if (step == LATE_SPOT_STEP) paint_spot(LATE_SPOT[0], LATE_SPOT[1], LATE_SPOT[2]);
    relax_step();
  }
}

struct NumpyResult {
  bool identical = false;   // the script ran and found the same bits
  double microseconds = 0;  // its median step, when identical
};

// Runs the script on the grid of the scenario and reads its verdict and timing.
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
    std::ofstream out(grid_file, std::ios::binary);
    out.write(reinterpret_cast<const char*>(current_grid.data()), static_cast<std::streamsize>(GRID_BYTES));
    if (!out) {
      std::printf("numpy: cannot write %s\n", grid_file.string().c_str());
      return {};
    }
  }
  const std::string command = "\"" + options.python + "\" \"" + options.script + "\" --grid \"" + grid_file.string() +
                              "\" " + numpy_scenario_arguments() + " > \"" + result_file.string() + "\" 2>&1";
  std::fflush(stdout);
  const int status = std::system(command.c_str());

  std::ifstream in(result_file);
  std::string line;
  double seconds = 0.0;
  bool identical = false;
  std::string output;
  while (std::getline(in, line)) {
    output += "  " + line + "\n";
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
  return {true, seconds * 1e6};
}

// Takes the options of this program out of argv; the rest goes to Google Benchmark.
NumpyOptions take_own_options(int& argc, char** argv) {
  NumpyOptions options;
  int kept = 1;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--numpy=off") {
      options.enabled = false;
    } else if (arg.rfind("--numpy_script=", 0) == 0) {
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

}  // namespace

int main(int argc, char** argv) {
  const NumpyOptions numpy = take_own_options(argc, argv);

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

  benchmark::RegisterBenchmark("step_floor", step_floor_bench)->Unit(benchmark::kMicrosecond);
  benchmark::RegisterBenchmark("encode_floor", encode_floor_bench)->Unit(benchmark::kMicrosecond);
  benchmark::RegisterBenchmark("two_memcpy", two_memcpy)->Unit(benchmark::kMicrosecond);
  benchmark::RegisterBenchmark("read_grid", read_grid)->Unit(benchmark::kMicrosecond);
  benchmark::RegisterBenchmark("relax_step", relax_step_bench)->Unit(benchmark::kMicrosecond);
  benchmark::RegisterBenchmark("encode_frame", encode_frame_bench)->Unit(benchmark::kMicrosecond);
  std::vector<const KernelPath*> paths;
  for (const KernelPath& path : compiled_kernel_paths()) {
    if (!path.runs_here()) continue;
    paths.push_back(&path);
    benchmark::RegisterBenchmark((std::string("relax_step/") + path.name).c_str(), step_path, &path)
        ->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark((std::string("encode_frame/") + path.name).c_str(), encode_path, &path)
        ->Unit(benchmark::kMicrosecond);
  }

  benchmark::Initialize(&all_argc, args.data());
  if (benchmark::ReportUnrecognizedArguments(all_argc, args.data())) return 1;
  // Timing a path that computes the wrong thing would be no use.
  if (!validate_paths(paths)) return 1;
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();

  const double step_floor_us = reporter.microseconds("step_floor");
  const double encode_floor_us = reporter.microseconds("encode_floor");
  const double traffic = reporter.microseconds("two_memcpy");
  const double read = reporter.microseconds("read_grid");
  const double step = reporter.microseconds("relax_step");
  const double encode = reporter.microseconds("encode_frame");
  const NumpyResult numpy_result = numpy.enabled ? run_numpy_comparison(numpy) : NumpyResult{};

  std::printf("\npaths compiled:");
  for (const KernelPath& path : compiled_kernel_paths())
    std::printf(" %s%s", path.name, path.runs_here() ? "" : " (not on this processor)");
  std::printf("; running: %s\n", relax_path_name());
  std::printf("time/relax_step_us %.2f\ntime/encode_frame_us %.2f\n", step, encode);
  for (const KernelPath* path : paths) {
    const std::string name = path->name;
    print_ratio(("step/floor[" + name + "]").c_str(), reporter.microseconds("relax_step/" + name),
                ("relax_step/" + name).c_str(), step_floor_us, "step_floor");
    print_ratio(("encode/floor[" + name + "]").c_str(), reporter.microseconds("encode_frame/" + name),
                ("encode_frame/" + name).c_str(), encode_floor_us, "encode_floor");
    print_ratio(("step/traffic[" + name + "]").c_str(), reporter.microseconds("relax_step/" + name),
                ("relax_step/" + name).c_str(), traffic, "two_memcpy");
    print_ratio(("encode/traffic[" + name + "]").c_str(), reporter.microseconds("encode_frame/" + name),
                ("encode_frame/" + name).c_str(), traffic, "two_memcpy");
  }
  print_ratio("encode/read", encode, "encode_frame", read, "read_grid");
  print_ratio("step/floor", step, "relax_step", step_floor_us, "step_floor");
  print_ratio("encode/floor", encode, "encode_frame", encode_floor_us, "encode_floor");
  print_ratio("step/traffic", step, "relax_step", traffic, "two_memcpy");
  print_ratio("encode/traffic", encode, "encode_frame", traffic, "two_memcpy");
  if (numpy.enabled) {
    print_ratio("numpy/step", numpy_result.microseconds, "numpy step", step, "relax_step");
  } else {
    std::printf("numpy/step skipped (--numpy=off)\n");
  }
  // A numpy step that gives other bits is a fault, not a slow result.
  return numpy.enabled && !numpy_result.identical ? 1 : 0;
}
