#pragma once
// The portable path's row, in plain C++, with what it makes of a cell's four neighbours
// left as a parameter: the step (grid/portable_kernels.cpp) gives it the relaxation and
// its access floor (bench/access_floors.cpp) a bitwise or, so the floor is this very loop
// and follows any change to it. Plain C++ has no instruction set of its own, so it builds
// for every target; the compiler may vectorise it (on aarch64 it makes two-lane NEON of
// it), but every lane still runs the one-cell arithmetic it is given.

#include "grid/grid.h"
#include "grid/row_walk.h"

// One cell from its neighbours (north, south, west, east).
using CellArithmetic = double (*)(double north, double south, double west, double east);

// A row kernel for walk_rows (grid/row_walk.h). Plain C++ has no prefetch, so the row
// after next is left to the processor's own prefetcher. Every pointer names a different
// row, so none of them alias.
template <CellArithmetic cell_from_neighbours>
inline void copy_south_and_combine_row_portable(const double* __restrict north, const double* __restrict row,
                                                const double* __restrict current_south,
                                                double* __restrict previous_south, double* __restrict current_row,
                                                const double* /*fetch_ahead*/) {
  constexpr int last = GRID_SIZE - 1;
  previous_south[0] = current_south[0];
  for (int j = 1; j < last; ++j) {
    previous_south[j] = current_south[j];
    current_row[j] = cell_from_neighbours(north[j], current_south[j], row[j - 1], row[j + 1]);
  }
  previous_south[last] = current_south[last];
}

// The portable path's walk over the grid, every interior cell given by cell_from_neighbours.
template <CellArithmetic cell_from_neighbours>
inline void walk_rows_portable(double* __restrict current, double* __restrict previous) {
  walk_rows<copy_south_and_combine_row_portable<cell_from_neighbours>, FetchAhead::from_current_grid>(current,
                                                                                                      previous);
}
