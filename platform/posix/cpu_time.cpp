#include <time.h>

#include "platform/cpu_time.h"
#include "platform/cpu_time_units.h"

// The process CPU-time clock: the kernel's exact run time of every thread of the process,
// to the nanosecond. getrusage's user time is not usable for a step: the kernel splits
// that same run time into user and system time in proportion to sampled ticks, so a
// difference of two readings is the span's time scaled by the whole process's share of
// user time, and a loop that spends a third of its time in send under-reports every step
// by about a third.
//
// The clock also counts system time. Inside a step the main thread makes no system call,
// so what system time falls there is the receiver's (a receive now and then), which the
// step's figure counts as it counts the receiver's user time.
double user_cpu_seconds() {
  timespec now{};
  if (clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now) != 0) return 0.0;
  return seconds_and_nanoseconds_to_seconds(now.tv_sec, now.tv_nsec);
}
