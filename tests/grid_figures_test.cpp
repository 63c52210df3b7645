// The grid's figures, bit for bit: the start state, the first step, spots and their
// clipping, and the frame's byte rule.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdio>
#include <limits>
#include <map>
#include <string>

#include "grid/frame_byte.h"
#include "grid/grid.h"
#include "support/test_text.h"

namespace {

// Takes the row first, while paint_spot takes x, the column, first.
double cell(int row, int column) { return current_grid[cell_index(row, column)]; }

TEST(InitGrid, EdgesAndInteriorHoldTheirStartValues) {
  // A value the start state does not contain, so a cell that init_grid skipped would show.
  current_grid.fill(-1.0);
  init_grid();
  // Compared as bits because -0.0 == 0.0 would hold and hide a wrong sign.
  EXPECT_EQ(std::bit_cast<std::uint64_t>(cell(0, 0)), 0u) << "top corners are +0.0";
  EXPECT_EQ(std::bit_cast<std::uint64_t>(cell(0, 499)), 0u);
  EXPECT_EQ(cell(499, 0), 100.0);
  EXPECT_EQ(cell(499, 499), 100.0);
  for (int i = 1; i < 499; ++i) {
    ASSERT_EQ(cell(i, 0), 100.0) << i;
    ASSERT_EQ(cell(i, 499), 100.0) << i;
    ASSERT_EQ(cell(0, i), 0.0) << i;
    ASSERT_EQ(cell(499, i), 100.0) << i;
  }
  // This equals the mean of the edge cells: 1496 of them at 100 and 500 at 0 give 149600 / 1996,
  // which is 37400 / 499.
  const double interior = 37400.0 / 499.0;
  EXPECT_EQ(digits17(interior), "74.949899799599194");
  for (int i = 1; i < 499; ++i)
    for (int j = 1; j < 499; ++j)
      ASSERT_EQ(std::bit_cast<std::uint64_t>(cell(i, j)), std::bit_cast<std::uint64_t>(interior));
}

// An interior cell becomes the mean of its four neighbours. Cell (1, 2) has the cold edge above
// and three interior values: 3 * 74.95 / 4 = 56.21. Cell (1, 1) also touches the left edge: (100 +
// 2 * 74.95) / 4 = 62.47.
TEST(RelaxStep, FirstStepMatchesTheKnownTable) {
  init_grid();
  relax_step();
  encode_frame();

  EXPECT_EQ(digits17(cell(1, 2)), "56.212424849699396");
  EXPECT_EQ(digits17(cell(1, 1)), "62.474949899799597");
  EXPECT_EQ(digits17(cell(1, 498)), "62.474949899799597");
  EXPECT_EQ(digits17(cell(498, 2)), "81.212424849699403");
  EXPECT_EQ(digits17(cell(250, 1)), "81.212424849699403");
  // The addition order shows in the last bit: these two mirror cells differ.
  EXPECT_EQ(digits17(cell(498, 1)), "87.474949899799583");
  EXPECT_EQ(digits17(cell(498, 498)), "87.474949899799597");
  // Its four neighbours equal it, so the step leaves it unchanged to the last bit.
  EXPECT_EQ(cell(250, 250), 37400.0 / 499.0);

  std::map<int, int> counts;
  for (std::uint8_t b : frame_buffer) ++counts[b];
  // The counts follow from the geometry: 500 top cells, 1496 other edge cells, 496 cells under the
  // top edge, 3 * 496 along the other sides, two cells in each pair of inner corners, and 496 *
  // 496 untouched ones, 250000 together.
  const std::map<int, int> expected{{0, 500}, {100, 1496}, {56, 496}, {62, 2}, {81, 1488}, {87, 2}, {74, 246016}};
  EXPECT_EQ(counts, expected);
}

// The spot makes the field uneven, so the step must change cells and a snapshot taken after it
// would not equal the field before it.
TEST(RelaxStep, SnapshotHoldsTheFieldTheStepStartedFrom) {
  init_grid();
  paint_spot(100, 100, 500);
  const TemperatureGrid before = current_grid;
  relax_step();
  EXPECT_TRUE(previous_grid == before);
  EXPECT_FALSE(current_grid == before);
}

TEST(PaintSpot, InteriorSpotAfterOneStep) {
  init_grid();
  paint_spot(250, 240, 200);
  relax_step();
  // The spot covers rows 235 to 245 and columns 245 to 255. Cells one in from its border have four
  // neighbours at 200 and keep that value.
  for (int i = 236; i <= 244; ++i)
    for (int j = 246; j <= 254; ++j) ASSERT_EQ(cell(i, j), 200.0) << i << "," << j;
  // A cell on the spot's side has three neighbours at 200 and one outside: (600 + 74.95) / 4 =
  // 168.74. A corner has two of each: (400 + 149.90) / 4 = 137.47.
  EXPECT_EQ(digits17(cell(235, 250)), "168.73747494989979");
  EXPECT_EQ(digits17(cell(235, 245)), "137.47494989979958");
  encode_frame();
  EXPECT_EQ(frame_buffer[cell_index(235, 250)], 168);
  EXPECT_EQ(frame_buffer[cell_index(235, 245)], 137);
}

TEST(PaintSpot, PaintedEdgeCellsBecomeBoundaryValues) {
  init_grid();
  paint_spot(0, 0, 200);
  // Cooling moves in one cell per step from row and column 6, so it reaches cell (3, 3) on the
  // third step.
  for (int step = 0; step < 5; ++step) relax_step();
  encode_frame();
  for (int k = 0; k <= 5; ++k) {
    EXPECT_EQ(frame_buffer[cell_index(0, k)], 200) << "row 0, column " << k;
    EXPECT_EQ(frame_buffer[cell_index(k, 0)], 200) << "column 0, row " << k;
  }
  EXPECT_LT(cell(3, 3), 200.0) << "interior cells of the spot relax";
}

struct ClipCase {
  std::int32_t x, y;
  // Both ends are inclusive; the rows with 1 and 0 make the inside test false for every cell.
  int first_row, last_row, first_col, last_col;  // painted rectangle; first > last when none
};

class PaintSpotClipping : public ::testing::TestWithParam<ClipCase> {};

TEST_P(PaintSpotClipping, PaintsExactlyTheCellsInsideTheGrid) {
  const ClipCase c = GetParam();
  current_grid.fill(1.0);
  paint_spot(c.x, c.y, 7);
  for (int i = 0; i < GRID_SIZE; ++i)
    for (int j = 0; j < GRID_SIZE; ++j) {
      const bool inside = i >= c.first_row && i <= c.last_row && j >= c.first_col && j <= c.last_col;
      ASSERT_EQ(cell(i, j), inside ? 7.0 : 1.0) << "cell (" << i << ", " << j << ")";
    }
}

// Five cells to one side of these centres no longer fits in 32 bits; such spots must paint nothing
// rather than wrap round into the grid.
constexpr std::int32_t I32_MIN = std::numeric_limits<std::int32_t>::min();
constexpr std::int32_t I32_MAX = std::numeric_limits<std::int32_t>::max();

// A spot reaches five cells each way from its centre. With x = 504 it still touches column 499,
// and with 505 it misses the grid; on the low side -5 touches index 0 and -6 misses.
INSTANTIATE_TEST_SUITE_P(Centres, PaintSpotClipping,
                         ::testing::Values(ClipCase{250, 240, 235, 245, 245, 255},  //
                                           ClipCase{0, 0, 0, 5, 0, 5},              //
                                           ClipCase{499, 499, 494, 499, 494, 499},  //
                                           ClipCase{504, 100, 95, 105, 499, 499},   //
                                           ClipCase{505, 100, 1, 0, 1, 0},          //
                                           ClipCase{999, 999, 1, 0, 1, 0},          //
                                           ClipCase{100, -5, 0, 0, 95, 105},        //
                                           ClipCase{100, -6, 1, 0, 1, 0},           //
                                           ClipCase{-5, 100, 95, 105, 0, 0},        //
                                           ClipCase{-99, -99, 1, 0, 1, 0},          //
                                           ClipCase{I32_MAX, 10, 1, 0, 1, 0},       //
                                           ClipCase{I32_MIN, I32_MIN, 1, 0, 1, 0}));

struct ByteCase {
  double temperature;
  int byte;
};

// The temperature is truncated toward zero to a 32-bit integer and its low byte kept: 300 gives
// 300 - 256 = 44, -99 gives 256 - 99 = 157, and -0.7 gives 0. NaN, infinities and values whose
// truncation does not fit in 32 bits give 0.
const ByteCase byte_cases[] = {
    {0.0, 0},
    {74.949899799599194, 74},
    {99.9999, 99},
    {100.0, 100},
    {255.9, 255},
    {256.0, 0},
    {300.0, 44},
    {999.0, 231},
    {-0.7, 0},
    {-1.0, 255},
    {-99.0, 157},
    {-0.0, 0},
    {2147483647.9, 255},  // truncates to INT32_MAX
    {2147483648.0, 0},    // out of range
    {-2147483648.5, 0},   // truncates to INT32_MIN, low byte 0
    {-2147483647.0, 1},
    {-2147483649.0, 0},
    {1e300, 0},
    {-1e300, 0},
    {std::numeric_limits<double>::infinity(), 0},
    {-std::numeric_limits<double>::infinity(), 0},
    {std::numeric_limits<double>::quiet_NaN(), 0},
    {std::numeric_limits<double>::denorm_min(), 0},
};

// Checks the one-cell rule by itself, so a failure here tells a wrong rule from a wrong encoder in
// the test below.
TEST(FrameBytes, ScalarRuleMatchesTheTable) {
  for (const ByteCase& c : byte_cases) EXPECT_EQ(frame_byte(c.temperature), c.byte) << digits17(c.temperature);
}

TEST(FrameBytes, EncodedFrameFollowsTheRuleInGridOrder) {
  constexpr std::size_t cases = sizeof byte_cases / sizeof byte_cases[0];
  // Every case at many offsets, so the vector body and the tail both meet every value.
  for (std::size_t k = 0; k < GRID_CELLS; ++k) current_grid[k] = byte_cases[(k * 7 + k / 13) % cases].temperature;
  encode_frame();
  for (std::size_t k = 0; k < GRID_CELLS; ++k)
    ASSERT_EQ(frame_buffer[k], byte_cases[(k * 7 + k / 13) % cases].byte) << "cell " << k;
}

}  // namespace
