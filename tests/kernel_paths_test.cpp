// Every compiled kernel path against the tests' own one-cell model: the step over
// thousands of iterations with spots painted in (edges included), whole grids compared
// bit for bit, and the encoders against frame_byte on random and special doubles.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "grid/frame_byte.h"
#include "grid/grid.h"
#include "grid/kernels.h"
#include "support/plate_model.h"

namespace {

// Two grids side by side in one buffer, placed `shift` doubles past a 64-byte boundary:
// the kernels promise results for any double-aligned grids, not only aligned ones.
class GridPair {
 public:
  explicit GridPair(std::size_t shift) : storage_(2 * GRID_CELLS + 16) {
    auto base = reinterpret_cast<std::uintptr_t>(storage_.data());
    const std::size_t skip = ((64 - base % 64) % 64) / sizeof(double) + shift;
    current_ = storage_.data() + skip;
    previous_ = current_ + GRID_CELLS;
  }
  double* current() { return current_; }
  double* previous() { return previous_; }

 private:
  std::vector<double> storage_;
  double* current_;
  double* previous_;
};

std::vector<const KernelPath*> runnable_paths() {
  std::vector<const KernelPath*> paths;
  for (const KernelPath& path : compiled_kernel_paths())
    if (path.runs_here()) paths.push_back(&path);
  return paths;
}

// A start field with the usual edges and interior, then cells that stress the arithmetic
// (subnormals, signed zeros, huge and tiny values) scattered in. Nothing overflows: an
// infinity would spread over the grid and leave later steps with nothing to compare.
model::Plate awkward_start_field(std::mt19937_64& random) {
  model::Plate plate = model::Plate::start();
  const double awkward[] = {std::numeric_limits<double>::denorm_min(),
                            -std::numeric_limits<double>::denorm_min(),
                            std::numeric_limits<double>::min() / 3,
                            -0.0,
                            0.0,
                            1e300,
                            -1e300,
                            1e-300,
                            0.1,
                            -7.25};
  std::uniform_int_distribution<int> cell(0, model::N - 1);
  for (int k = 0; k < 400; ++k) plate.at(cell(random), cell(random)) = awkward[k % std::size(awkward)];
  return plate;
}

::testing::AssertionResult grids_equal(const double* actual, const double* expected, const char* what, int step) {
  if (std::memcmp(actual, expected, sizeof(TemperatureGrid)) == 0) return ::testing::AssertionSuccess();
  for (std::size_t k = 0; k < GRID_CELLS; ++k) {
    if (std::memcmp(actual + k, expected + k, sizeof(double)) != 0) {
      return ::testing::AssertionFailure()
             << what << " differs after step " << step << " first at row " << k / GRID_SIZE << " column "
             << k % GRID_SIZE << ": " << actual[k] << " instead of " << expected[k];
    }
  }
  return ::testing::AssertionFailure();
}

TEST(KernelPaths, PortablePathComesFirstAndTheActiveOneRunsHere) {
  const std::span<const KernelPath> paths = compiled_kernel_paths();
  ASSERT_FALSE(paths.empty());
  EXPECT_STREQ(paths.front().name, "portable");
  EXPECT_TRUE(paths.front().runs_here());
  const KernelPath& active = active_kernel_path();
  EXPECT_TRUE(active.runs_here());
  EXPECT_STREQ(active_kernel_path_name(), active.name);
  // The widest runnable path is chosen: nothing runnable comes after it in the list.
  bool after_active = false;
  for (const KernelPath& path : paths) {
    if (after_active) {
      EXPECT_FALSE(path.runs_here()) << path.name << " runs here but was not chosen";
    }
    if (&path == &active) after_active = true;
  }
}

// The 32-bit Windows build is the program users run: it carries the AVX2 path as the
// 64-bit build does, and picks it where the processor has AVX2.
#if defined(__x86_64__) || defined(__i386__)
TEST(KernelPaths, EveryX86BuildCarriesTheAvx2Path) {
  const std::span<const KernelPath> paths = compiled_kernel_paths();
  const auto avx2 =
      std::find_if(paths.begin(), paths.end(), [](const KernelPath& path) { return std::string(path.name) == "avx2"; });
  ASSERT_NE(avx2, paths.end());
  if (avx2->runs_here()) {
    EXPECT_STREQ(active_kernel_path_name(), "avx2");
  }
}
#endif

// Thousands of steps, spots painted every so often (interior, corners, edges, values far
// outside the byte range), every step compared whole: the relaxed grid and the previous grid.
TEST(KernelPaths, EveryStepPathMatchesTheOneCellStepBitForBit) {
  // Alignment changes only where the loads fall, not the arithmetic: a shorter run
  // covers the unaligned grids.
  constexpr int STEPS_ALIGNED = 2000;
  constexpr int STEPS_UNALIGNED = 300;
  struct Spot {
    int x, y;
    std::int32_t temperature;
  };
  const Spot spots[] = {{250, 240, 200}, {0, 0, 200}, {499, 499, -99}, {504, 37, 999},
                        {3, 498, 256},   {1, 1, 300}, {498, 2, -1},    {123, 321, 2147483647}};
  for (const KernelPath* path : runnable_paths()) {
    for (const std::size_t shift : {std::size_t{0}, std::size_t{1}}) {
      SCOPED_TRACE(std::string(path->name) + (shift ? ", grids off alignment" : ", aligned grids"));
      std::mt19937_64 random(2024);
      GridPair fast(shift);
      model::Plate plate = awkward_start_field(random);
      std::memcpy(fast.current(), plate.cells.data(), sizeof(TemperatureGrid));
      const int steps = shift ? STEPS_UNALIGNED : STEPS_ALIGNED;
      for (int step = 0; step < steps; ++step) {
        if (step % 97 == 0) {
          const Spot& spot = spots[(step / 97) % std::size(spots)];
          // The grids are equal here (compared after the last step): paint the model and
          // take its cells.
          plate.paint(spot.x, spot.y, spot.temperature);
          std::memcpy(fast.current(), plate.cells.data(), sizeof(TemperatureGrid));
        }
        const model::Plate before = plate;
        plate.step();
        path->snapshot_and_relax(fast.current(), fast.previous());
        ASSERT_TRUE(grids_equal(fast.previous(), before.cells.data(), "previous grid", step));
        ASSERT_TRUE(grids_equal(fast.current(), plate.cells.data(), "relaxed grid", step));
      }
    }
  }
}

// Values the conversion treats specially, and their neighbours on either side.
std::vector<double> special_doubles() {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  std::vector<double> values = {nan,
                                -nan,
                                std::numeric_limits<double>::signaling_NaN(),
                                inf,
                                -inf,
                                0.0,
                                -0.0,
                                -0.7,
                                0.7,
                                255.9,
                                256.0,
                                -1.0,
                                -255.5,
                                2147483647.0,
                                2147483647.9,
                                2147483648.0,
                                2147483649.0,
                                -2147483648.0,
                                -2147483648.5,
                                -2147483648.9999995,
                                -2147483649.0,
                                4294967296.0 + 7.0,
                                -4294967296.0 - 7.0,
                                1e300,
                                -1e300,
                                std::numeric_limits<double>::max(),
                                std::numeric_limits<double>::lowest(),
                                std::numeric_limits<double>::denorm_min(),
                                -std::numeric_limits<double>::denorm_min(),
                                std::numeric_limits<double>::min() * 0.999};
  for (const double edge : {2147483648.0, -2147483648.0, -2147483649.0, 256.0, 0.0}) {
    values.push_back(std::nextafter(edge, inf));
    values.push_back(std::nextafter(edge, -inf));
  }
  return values;
}

void expect_encoding_matches(const KernelPath& path, const std::vector<double>& cells, const char* what) {
  std::vector<std::uint8_t> bytes(cells.size() + 1, 0xA5);
  path.encode_cells(cells.data(), bytes.data(), cells.size());
  for (std::size_t k = 0; k < cells.size(); ++k)
    ASSERT_EQ(bytes[k], frame_byte(cells[k])) << path.name << ", " << what << ": cell " << k << " = " << cells[k];
  EXPECT_EQ(bytes[cells.size()], 0xA5) << path.name << " wrote past the end";
}

TEST(KernelPaths, EveryEncoderMatchesTheByteRule) {
  std::mt19937_64 random(99);
  std::uniform_real_distribution<double> temperature(-3000.0, 3000.0);
  std::uniform_real_distribution<double> wide(-5e9, 5e9);

  // A whole grid: random bit patterns (every exponent, NaNs among them), plausible
  // temperatures, values around the 32-bit limits, and the specials in every lane position.
  std::vector<double> grid(GRID_CELLS);
  const std::vector<double> specials = special_doubles();
  for (std::size_t k = 0; k < GRID_CELLS; ++k) {
    switch (k % 4) {
      case 0: {
        const std::uint64_t bits = random();
        std::memcpy(&grid[k], &bits, sizeof bits);
        break;
      }
      case 1: grid[k] = temperature(random); break;
      case 2: grid[k] = wide(random); break;
      default: grid[k] = specials[(k / 4) % specials.size()]; break;
    }
  }
  for (const KernelPath* path : runnable_paths()) {
    expect_encoding_matches(*path, grid, "random grid");
    expect_encoding_matches(*path, specials, "specials");
    // Lengths that leave every possible remainder after the vector blocks.
    for (std::size_t length : {0, 1, 15, 16, 17, 31, 33, 63}) {
      std::vector<double> part(grid.begin() + 5, grid.begin() + 5 + static_cast<std::ptrdiff_t>(length));
      expect_encoding_matches(*path, part, "short run");
    }
  }
}

}  // namespace
