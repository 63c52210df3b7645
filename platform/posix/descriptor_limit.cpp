/*
 * Works on RLIMIT_NOFILE, reading the current pair of limits afresh on each call.
 */
#include "platform/descriptor_limit.h"

#include <sys/resource.h>

int raise_descriptor_limit() {
  rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0) return -1;
  if (limit.rlim_cur == limit.rlim_max) return 0;
  limit.rlim_cur = limit.rlim_max;
  return setrlimit(RLIMIT_NOFILE, &limit);
}

unsigned long long descriptor_limit() {
  rlimit limit{};
  // A failed query also gives 0, the same as no limit.
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return 0;
  return limit.rlim_cur;
}
