#include "bench/bound_benchmarks.h"

#include <benchmark/benchmark.h>
#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include <bit>
#include <cstdint>
#include <cstring>

#include "bench/bench_field.h"
#include "bench/floors.h"
#include "grid/grid.h"

namespace {

constexpr std::size_t GRID_BYTES = sizeof(TemperatureGrid);

void step_floor_bench(benchmark::State& state) {
  prepare_field();
  for (auto _ : state) {
    step_floor(current_grid.data(), previous_grid.data());
    benchmark::ClobberMemory();
  }
}

void step_access_floor_bench(benchmark::State& state) {
  prepare_field();
  for (auto _ : state) {
    step_access_floor(current_grid.data(), previous_grid.data());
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

// A step made as a block copy and a sweep, as it once was: its speed depends on the copy
// method the C library picks for the cache sizes it detects.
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

}  // namespace

void register_bound_benchmarks() {
  benchmark::RegisterBenchmark("step_floor", step_floor_bench)->Unit(benchmark::kMicrosecond);
  benchmark::RegisterBenchmark("step_access_floor", step_access_floor_bench)->Unit(benchmark::kMicrosecond);
  benchmark::RegisterBenchmark("encode_floor", encode_floor_bench)->Unit(benchmark::kMicrosecond);
  benchmark::RegisterBenchmark("two_memcpy", two_memcpy)->Unit(benchmark::kMicrosecond);
  benchmark::RegisterBenchmark("read_grid", read_grid)->Unit(benchmark::kMicrosecond);
}
