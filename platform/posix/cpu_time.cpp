#include <sys/resource.h>

#include "platform/cpu_time.h"
#include "platform/cpu_time_units.h"

double user_cpu_seconds() {
  rusage usage{};
  if (getrusage(RUSAGE_SELF, &usage) != 0) return 0.0;
  return seconds_and_microseconds_to_seconds(usage.ru_utime.tv_sec, usage.ru_utime.tv_usec);
}
