#pragma once
// The processor time that measures a step.

// User-mode CPU time of the whole process, all threads together, in seconds since it
// started; 0.0 when the system cannot report it.
double user_cpu_seconds();
