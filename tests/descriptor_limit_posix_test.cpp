// The soft limit on open descriptors raised to the hard one, as the viewer does at start.

#include <gtest/gtest.h>
#include <sys/resource.h>

#include "platform/descriptor_limit.h"

namespace {

rlimit current() {
  rlimit limit{};
  EXPECT_EQ(getrlimit(RLIMIT_NOFILE, &limit), 0);
  return limit;
}

TEST(DescriptorLimit, TheSoftLimitIsRaisedToTheHardOne) {
  rlimit lowered = current();
  ASSERT_GE(lowered.rlim_max, 64u) << "too few descriptors to lower the soft limit below the hard one";
  lowered.rlim_cur = lowered.rlim_max / 2;
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &lowered), 0);
  EXPECT_EQ(descriptor_limit(), lowered.rlim_max / 2);

  ASSERT_EQ(raise_descriptor_limit(), 0);
  EXPECT_EQ(current().rlim_cur, lowered.rlim_max);
  EXPECT_EQ(current().rlim_max, lowered.rlim_max);
  EXPECT_EQ(descriptor_limit(), lowered.rlim_max);
  // At the hard limit already: nothing to do, and no failure.
  EXPECT_EQ(raise_descriptor_limit(), 0);
  EXPECT_EQ(current().rlim_cur, lowered.rlim_max);
}

}  // namespace
