#include <mutex>

#include "grid/field_lock.h"
#include "grid/grid.h"

void init_grid() {
  const std::lock_guard<std::mutex> hold(field_lock());
  TemperatureGrid& g = current_grid;
  constexpr int last = GRID_SIZE - 1;

  for (int i = 1; i < last; ++i) g[cell_index(i, 0)] = EDGE_TEMPERATURE;
  for (int i = 1; i < last; ++i) g[cell_index(i, last)] = EDGE_TEMPERATURE;
  for (int j = 0; j < GRID_SIZE; ++j) g[cell_index(last, j)] = EDGE_TEMPERATURE;
  for (int j = 0; j < GRID_SIZE; ++j) g[cell_index(0, j)] = TOP_EDGE_TEMPERATURE;

  // Summed from the cells just written, in this order, so that a change to one edge's
  // start value carries into the interior's; every partial sum here is a whole number.
  double edge_sum = 0.0;
  for (int i = 1; i < last; ++i) edge_sum += g[cell_index(i, 0)];
  for (int i = 1; i < last; ++i) edge_sum += g[cell_index(i, last)];
  for (int j = 0; j < GRID_SIZE; ++j) edge_sum += g[cell_index(last, j)];
  for (int j = 0; j < GRID_SIZE; ++j) edge_sum += g[cell_index(0, j)];
  const double interior = edge_sum / EDGE_CELL_COUNT;

  for (int i = 1; i < last; ++i)
    for (int j = 1; j < last; ++j) g[cell_index(i, j)] = interior;
}
