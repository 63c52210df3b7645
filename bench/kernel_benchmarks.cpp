/*
 * Registers the benchmarks of the step and the encoding, both through relax_step and encode_frame
 * and through direct calls to each path's functions. They all work on the shared grids, so each
 * one rebuilds the field before its timed loop.
 */
#include "bench/kernel_benchmarks.h"

#include <benchmark/benchmark.h>

#include <string>

#include "bench/bench_field.h"
#include "grid/grid.h"

namespace {

void relax_step_bench(benchmark::State& state) {
  prepare_field();
  for (auto _ : state) {
    // Each iteration steps the field the last one left, and ClobberMemory makes the compiler treat
    // the stored grids as read.
    relax_step();
    benchmark::ClobberMemory();
  }
  state.SetLabel(active_kernel_path_name());
}

void encode_frame_bench(benchmark::State& state) {
  prepare_field();
  // One untimed step, so that the encoding is timed on a relaxed field rather than on the freshly
  // painted one.
  relax_step();
  for (auto _ : state) {
    encode_frame();
    benchmark::ClobberMemory();
  }
  state.SetLabel(active_kernel_path_name());
}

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

}  // namespace

std::vector<const KernelPath*> register_kernel_benchmarks() {
  benchmark::RegisterBenchmark("relax_step", relax_step_bench)->Unit(benchmark::kMicrosecond);
  benchmark::RegisterBenchmark("encode_frame", encode_frame_bench)->Unit(benchmark::kMicrosecond);
  std::vector<const KernelPath*> paths;
  for (const KernelPath& path : compiled_kernel_paths()) {
    // Calling a path with instructions this processor lacks would stop the program.
    if (!path.runs_here()) continue;
    // The benchmarks run after this function returns, so the table behind compiled_kernel_paths
    // must outlive it.
    paths.push_back(&path);
    // print_ratios rebuilds these names to look up the medians, so the two must change together.
    benchmark::RegisterBenchmark((std::string("relax_step/") + path.name).c_str(), step_path, &path)
        ->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark((std::string("encode_frame/") + path.name).c_str(), encode_path, &path)
        ->Unit(benchmark::kMicrosecond);
  }
  return paths;
}
