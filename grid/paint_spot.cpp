/*
 * Overwrites a clipped square of the live grid with one temperature, computing the bounds first so
 * that only the cell writes hold the field lock.
 */
#include <algorithm>
#include <mutex>

#include "grid/field_lock.h"
#include "grid/grid.h"

void paint_spot(std::int32_t spot_x, std::int32_t spot_y, std::int32_t spot_temperature) {
  const double temperature = static_cast<double>(spot_temperature);
  // Clip in 64 bits: a centre near the 32-bit limits must not overflow the bounds.
  const long long first_row = std::max<long long>(0, static_cast<long long>(spot_y) - SPOT_HALF_WIDTH);
  // Bounds are inclusive: with half width 5, spot_y 498 gives rows 493 to 499.
  const long long last_row = std::min<long long>(GRID_SIZE - 1, static_cast<long long>(spot_y) + SPOT_HALF_WIDTH);
  const long long first_col = std::max<long long>(0, static_cast<long long>(spot_x) - SPOT_HALF_WIDTH);
  const long long last_col = std::min<long long>(GRID_SIZE - 1, static_cast<long long>(spot_x) + SPOT_HALF_WIDTH);

  const std::lock_guard<std::mutex> hold(field_lock());
  // A centre far outside the grid paints nothing: spot_x 600 gives columns 595 to 499, an empty
  // range.
  for (long long i = first_row; i <= last_row; ++i)
    for (long long j = first_col; j <= last_col; ++j)
      current_grid[cell_index(static_cast<int>(i), static_cast<int>(j))] = temperature;
}
