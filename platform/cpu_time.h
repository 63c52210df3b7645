#pragma once
// The processor time that measures a step.

// CPU time of the whole process, all threads together, in seconds since it started; 0.0
// when the system cannot report it. Waiting is never counted. On Windows it is the user
// time that GetProcessTimes reports, counted in the scheduler's ticks; on Linux it is the
// exact process CPU-time clock, which counts system time too (see posix/cpu_time.cpp).
double user_cpu_seconds();
