// The step and the frame encoding of every kernel path against the floors (bench/floors.h),
// timed by this program itself with the steady clock: the shape of heatplate-bench for a
// build without Google Benchmark, the Windows one under wine above all. bench/windows.sh
// runs it in both builds and sets their figures side by side.
//
// Each round runs every case once, in an order shuffled anew, for about SECONDS of
// repeated calls, and keeps the mean of a call; the medians of the rounds are printed, so
// that a slow spell of the machine falls on all cases alike.
//
//   heatplate-kernel-timer [ROUNDS [SECONDS]]   (defaults: 15 rounds, 0.05 s per case)

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "bench/bench_field.h"
#include "bench/floors.h"
#include "bench/ratio_line.h"
#include "grid/grid.h"
#include "grid/kernels.h"

namespace {

#if defined(__x86_64__)
constexpr const char* BUILD = "x86-64";
#elif defined(__i386__)
constexpr const char* BUILD = "i686";
#elif defined(__aarch64__)
constexpr const char* BUILD = "aarch64";
#else
constexpr const char* BUILD = "other";
#endif

struct Case {
  std::string name;
  std::function<void()> call;
};

// Mean microseconds of one call over about `seconds` of calls, after one call unmeasured.
double time_case(const Case& c, double seconds) {
  using clock = std::chrono::steady_clock;
  c.call();
  long calls = 0;
  const auto start = clock::now();
  const auto until = start + std::chrono::duration<double>(seconds);
  clock::time_point now;
  do {
    c.call();
    ++calls;
    now = clock::now();
  } while (now < until);
  return std::chrono::duration<double, std::micro>(now - start).count() / static_cast<double>(calls);
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values.empty() ? 0.0 : values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::atoi(argv[1]) : 15;
  const double seconds = argc > 2 ? std::atof(argv[2]) : 0.05;
  if (rounds < 1 || !(seconds > 0.0)) {
    std::fprintf(stderr, "usage: %s [ROUNDS [SECONDS]]\n", argv[0]);
    return 2;
  }

  prepare_field();
  relax_step();
  std::vector<Case> cases = {
      {"relax_step", [] { relax_step(); }},
      {"encode_frame", [] { encode_frame(); }},
      {"step_floor", [] { step_floor(current_grid.data(), previous_grid.data()); }},
      {"step_access_floor", [] { step_access_floor(current_grid.data(), previous_grid.data()); }},
      {"encode_floor", [] { encode_floor(current_grid.data(), frame_buffer.data()); }},
  };
  std::vector<const KernelPath*> paths;
  for (const KernelPath& path : compiled_kernel_paths()) {
    if (!path.runs_here()) continue;
    paths.push_back(&path);
    cases.push_back({std::string("relax_step/") + path.name,
                     [&path] { path.snapshot_and_relax(current_grid.data(), previous_grid.data()); }});
    cases.push_back({std::string("encode_frame/") + path.name,
                     [&path] { path.encode_cells(current_grid.data(), frame_buffer.data(), GRID_CELLS); }});
  }

  std::map<std::string, std::vector<double>> samples;
  std::mt19937 shuffle(20240);
  for (int round = 0; round < rounds; ++round) {
    std::shuffle(cases.begin(), cases.end(), shuffle);
    for (const Case& c : cases) {
      // Each case starts from the same field, so that none times a field the others made.
      prepare_field();
      relax_step();
      samples[c.name].push_back(time_case(c, seconds));
    }
  }
  std::map<std::string, double> us;
  for (const auto& [name, values] : samples) us[name] = median(values);

  std::printf("build %s, %d rounds of %.3f s per case, medians\n", BUILD, rounds, seconds);
  std::printf("paths compiled:");
  for (const KernelPath& path : compiled_kernel_paths())
    std::printf(" %s%s", path.name, path.runs_here() ? "" : " (not on this processor)");
  std::printf("; running: %s\n", active_kernel_path_name());
  for (const auto& [name, value] : us) std::printf("time/%s_us %.2f\n", name.c_str(), value);
  for (const KernelPath* path : paths) {
    const std::string name = path->name;
    print_ratio(("step/floor[" + name + "]").c_str(), us["relax_step/" + name], ("relax_step/" + name).c_str(),
                us["step_floor"], "step_floor");
    print_ratio(("encode/floor[" + name + "]").c_str(), us["encode_frame/" + name], ("encode_frame/" + name).c_str(),
                us["encode_floor"], "encode_floor");
  }
  print_ratio("step/floor", us["relax_step"], "relax_step", us["step_floor"], "step_floor");
  print_ratio("step/access", us["relax_step"], "relax_step", us["step_access_floor"], "step_access_floor");
  print_ratio("encode/floor", us["encode_frame"], "encode_frame", us["encode_floor"], "encode_floor");
  return 0;
}
