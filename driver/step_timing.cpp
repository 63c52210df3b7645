/*
 * Divides the summed step time by the iteration count and prints the mean.
 */
#include <cstdio>

#include "driver/driver_messages.h"
#include "driver/step_timing.h"
#include "platform/console.h"

void print_timing_report(double accumulated, std::int64_t iteration_count) {
  print_line_now(TIMING_REPORT, mean_step_time(accumulated, iteration_count));
}
