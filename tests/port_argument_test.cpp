// The port from the command line: the first argument as atoi reads it, 1800 without one.
#include <gtest/gtest.h>

#include <vector>

#include "driver/driver.h"

namespace {

// The expected port is a plain int because the cases also expect 0 and negative results, not only
// usable port numbers.
struct PortCase {
  std::vector<const char*> arguments;  // after the program name
  int port;
};

class PortArgument : public ::testing::TestWithParam<PortCase> {};

TEST_P(PortArgument, IsReadAsAtoiReadsIt) {
  // Fills the program name's slot, so a case's first argument lands at index 1. No null pointer
  // follows the last argument, so the callee has to go by the count.
  std::vector<const char*> argv{"heatplate"};
  argv.insert(argv.end(), GetParam().arguments.begin(), GetParam().arguments.end());
  EXPECT_EQ(port_from_arguments(static_cast<int>(argv.size()), argv.data()), GetParam().port);
}

// No argument gives 1800, but an empty or non-numeric one gives 0. Values beyond int are expected
// at its limits; the lowest is written as a subtraction because 2147483648 does not fit an int.
INSTANTIATE_TEST_SUITE_P(Arguments, PortArgument,
                         ::testing::Values(PortCase{{}, 1800}, PortCase{{"4000"}, 4000},
                                           PortCase{{"4000", "5000", "x"}, 4000}, PortCase{{"abc"}, 0},
                                           PortCase{{"77x"}, 77}, PortCase{{"1800abc"}, 1800}, PortCase{{"  +12"}, 12},
                                           PortCase{{"-3"}, -3}, PortCase{{""}, 0},
                                           PortCase{{"99999999999"}, 2147483647},
                                           PortCase{{"-99999999999"}, -2147483647 - 1}));

}  // namespace
