/*
 * Reads the process's user-mode processor time from the system and passes both 32-bit halves, with
 * the call's success, to user_time_reading.
 */
#include <windows.h>

#include "platform/cpu_time.h"
#include "platform/cpu_time_units.h"

double user_cpu_seconds() {
  FILETIME creation_time{};
  FILETIME exit_time{};
  FILETIME kernel_time{};
  FILETIME user_time{};
  const BOOL read = GetProcessTimes(GetCurrentProcess(), &creation_time, &exit_time, &kernel_time, &user_time);
  return user_time_reading(read != 0, user_time.dwHighDateTime, user_time.dwLowDateTime);
}
