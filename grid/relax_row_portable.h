#pragma once
// One row of the portable step, in plain C++: no instruction set of its own, so it builds
// for every target and gives the same bits on every machine with IEEE 754 doubles. The
// compiler may vectorise it (on aarch64 it makes two-lane NEON of it), but every lane
// still runs the one-cell formula below; -ffp-contract=off, set for the whole build, keeps
// any compiler from fusing a multiplication with an addition.

#include "grid/grid.h"

// ((N + S) + W) + E, each addition rounded before the next, then the weight.
inline double relaxed_cell(double north, double south, double west, double east) {
  return (((north + south) + west) + east) * NEIGHBOUR_WEIGHT;
}

// A row kernel for walk_rows (grid/row_walk.h). Plain C++ has no prefetch, so the row
// after next is left to the processor's own prefetcher. Every pointer names a different
// row, so none of them alias.
inline void copy_south_and_relax_row_portable(const double* __restrict north, const double* __restrict row,
                                              const double* __restrict current_south, double* __restrict previous_south,
                                              double* __restrict current_row, const double* /*fetch_ahead*/) {
  constexpr int last = GRID_SIZE - 1;
  previous_south[0] = current_south[0];
  for (int j = 1; j < last; ++j) {
    previous_south[j] = current_south[j];
    current_row[j] = relaxed_cell(north[j], current_south[j], row[j - 1], row[j + 1]);
  }
  previous_south[last] = current_south[last];
}
