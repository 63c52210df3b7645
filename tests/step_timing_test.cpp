// CPU-time readings and their conversion to seconds.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <thread>

#if defined(__linux__)
#include <fcntl.h>
#include <time.h>
#include <unistd.h>
#endif

#include "driver/step_timing.h"
#include "platform/cpu_time.h"
#include "platform/cpu_time_units.h"
#include "support/test_text.h"

namespace {

TEST(CpuTimeUnits, HundredNanosecondCountsAreMultipliedBy1eMinus7) {
  EXPECT_EQ(digits17(hundred_ns_units_to_seconds(0, 13)), "1.2999999999999998e-06");
  EXPECT_EQ(hundred_ns_units_to_seconds(0, 0), 0.0);
  // The halves form one unsigned count; a high half of 1 is 2^32 units.
  EXPECT_EQ(hundred_ns_units_to_seconds(1, 0), 4294967296.0 * 1e-7);
  EXPECT_EQ(hundred_ns_units_to_seconds(0, 0xFFFFFFFFu), 4294967295.0 * 1e-7);
}

TEST(CpuTimeUnits, AReadingIsTheCountInSecondsOrZeroWhenTheCallFailed) {
  EXPECT_EQ(digits17(user_time_reading(true, 0, 13)), "1.2999999999999998e-06");
  EXPECT_EQ(user_time_reading(true, 2, 5), (8589934592.0 + 5.0) * 1e-7);
  for (const std::uint32_t half : {0u, 13u, 0xFFFFFFFFu}) {
    const double failed = user_time_reading(false, half, half);
    EXPECT_EQ(failed, 0.0);
    EXPECT_FALSE(std::signbit(failed));
  }
}

TEST(CpuTimeUnits, NanosecondReadings) {
  EXPECT_EQ(seconds_and_nanoseconds_to_seconds(2, 500000000), 2.5);
  EXPECT_EQ(seconds_and_nanoseconds_to_seconds(0, 0), 0.0);
  EXPECT_EQ(seconds_and_nanoseconds_to_seconds(0, 999999999), 0.999999999);
}

TEST(StepTiming, MeanOfOneIterationIsItsOwnDifference) {
  const double sum = accumulate_step_time(0.0, 0.25, 0.75);
  EXPECT_EQ(mean_step_time(sum, 1), 0.5);
  EXPECT_EQ(mean_step_time(accumulate_step_time(sum, 1.0, 1.0), 2), 0.25);
}

// The line itself, from the sum and the count as the loop hands them over: the mean of
// 1.5 s over 3 iterations, one division, in printf's %e.
TEST(StepTiming, TheReportPrintsTheMeanStepTimeOverTheIterations) {
  ::testing::internal::CaptureStdout();
  print_timing_report(1.5, 3);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "Tiempo es 5.000000e-01 )\n");
}

// Spins until the process has spent `amount` more CPU time, or a generous wall-clock
// limit has passed: a loaded machine may give this thread little of a core.
void burn_process_time(double amount) {
  const double from = user_cpu_seconds();
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  volatile double sink = 1.0;
  while (user_cpu_seconds() - from < amount && std::chrono::steady_clock::now() < give_up)
    for (int k = 0; k < 100000; ++k) sink = sink * 1.0000001 + 1e-9;
}

TEST(UserCpuSeconds, CountsEveryThreadsWorkButNotWaiting) {
  const double start = user_cpu_seconds();
  ASSERT_GE(start, 0.0);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  const double after_sleep = user_cpu_seconds();
  EXPECT_LT(after_sleep - start, 0.15) << "waiting is not CPU time";

  // Another thread burns process time until its own readings have moved on; a reading
  // of the calling thread alone would see the main thread's none of it.
  std::thread other([] { burn_process_time(0.3); });
  other.join();
  const double after_other = user_cpu_seconds();
  EXPECT_GT(after_other - after_sleep, 0.25) << "another thread's work counts too";
}

#if defined(__linux__)
double calling_thread_cpu_seconds() {
  timespec now{};
  if (clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now) != 0) return 0.0;
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

// The step's case: a short burst of computation inside a loop that spends most of its
// time in system calls (there the send, here reads that the kernel fills with zeros). The
// readings around each burst must add up to the bursts' whole length, as the calling
// thread's own clock counts it. A user time that the system splits off the run time in
// proportion to sampled ticks (getrusage) shrinks every burst to the loop's overall share
// of user time, here well under a half. Both clocks count only time on a processor, so a
// busy machine changes neither sum.
TEST(UserCpuSeconds, AShortBurstAmongSystemCallsIsCountedWhole) {
  const int zeros = open("/dev/zero", O_RDONLY);
  ASSERT_GE(zeros, 0);
  static char buffer[1 << 20];
  constexpr int ROUNDS = 400;
  constexpr int READS_PER_ROUND = 8;
  double readings_sum = 0.0;
  double thread_sum = 0.0;
  volatile double sink = 1.0;
  for (int round = 0; round < ROUNDS; ++round) {
    for (int k = 0; k < READS_PER_ROUND; ++k)
      ASSERT_EQ(read(zeros, buffer, sizeof buffer), static_cast<ssize_t>(sizeof buffer));
    const double start_reading = user_cpu_seconds();
    const double thread_start = calling_thread_cpu_seconds();
    for (int k = 0; k < 20000; ++k) sink = sink * 1.0000001 + 1e-9;
    const double thread_end = calling_thread_cpu_seconds();
    const double end_reading = user_cpu_seconds();
    readings_sum += end_reading - start_reading;
    thread_sum += thread_end - thread_start;
  }
  close(zeros);
  ASSERT_GT(thread_sum, 0.0);
  // The readings hold each burst and the thread clock's reads beside it.
  EXPECT_GE(readings_sum, 0.98 * thread_sum) << "bursts of " << thread_sum << " s read as " << readings_sum << " s";
}
#endif

}  // namespace
