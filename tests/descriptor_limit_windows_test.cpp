// Windows sets no limit on a process's open handles: there is nothing to raise.

#include <gtest/gtest.h>

#include "platform/descriptor_limit.h"

namespace {

TEST(DescriptorLimit, ThereIsNoneToRaise) {
  EXPECT_EQ(raise_descriptor_limit(), 0);
  EXPECT_EQ(descriptor_limit(), 0u);
}

}  // namespace
