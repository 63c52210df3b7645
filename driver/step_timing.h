#pragma once
// Step timing: the processor time that the relaxation steps take.

#include <cstdint>

// Adds one step's difference to the running sum. The difference is formed first and
// then added, so the sum never meets a reading before the other one is subtracted.
inline double accumulate_step_time(double accumulated, double start_reading, double end_reading) {
  return (end_reading - start_reading) + accumulated;
}

// The mean per step: one division of the sum by the count.
inline double mean_step_time(double accumulated, std::int64_t iteration_count) {
  return accumulated / static_cast<double>(iteration_count);
}

// Prints "Tiempo es %e )" with the mean step time.
void print_timing_report(double accumulated, std::int64_t iteration_count);
