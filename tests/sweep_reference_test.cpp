// The vector sweep against the one-cell-at-a-time model over thousands of steps with
// spots painted, comparing whole grids bit for bit: frames would hide the last bits.
#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "grid/grid.h"
#include "support/plate_model.h"

namespace {

TEST(RelaxStep, MatchesTheOneCellModelBitForBitOverThousandsOfSteps) {
  model::Plate plate = model::Plate::start();
  init_grid();
  ASSERT_EQ(std::memcmp(current_grid.data(), plate.cells.data(), sizeof(TemperatureGrid)), 0);

  std::mt19937 random(1234);
  std::uniform_int_distribution<int> position(-8, 507);
  std::uniform_int_distribution<int> temperature(-99, 999);
  constexpr int steps = 3000;
  for (int step = 1; step <= steps; ++step) {
    if (step % 23 == 0) {
      const int x = position(random), y = position(random), t = temperature(random);
      plate.paint(x, y, t);
      paint_spot(x, y, t);
    }
    plate.step();
    relax_step();
    if (step % 500 == 0 || step == 1) {
      ASSERT_EQ(std::memcmp(current_grid.data(), plate.cells.data(), sizeof(TemperatureGrid)), 0)
          << "after step " << step;
    }
  }
  encode_frame();
  const auto expected = plate.frame();
  EXPECT_EQ(std::memcmp(frame_buffer.data(), expected.data(), FRAME_BYTES), 0);
}

}  // namespace
