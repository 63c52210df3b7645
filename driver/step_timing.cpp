#include <cstdio>

#include "driver/driver_messages.h"
#include "driver/step_timing.h"
#include "link/console_line.h"

void print_timing_report(double accumulated, std::int64_t iteration_count) {
  print_line(TIMING_REPORT, mean_step_time(accumulated, iteration_count));
  std::fflush(stdout);
}
