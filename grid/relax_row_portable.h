#pragma once
// One row of the portable step, in plain C++: no instruction set of its own, so it builds
// for every target and gives the same bits on every machine with IEEE 754 doubles. The
// compiler may vectorise it (on aarch64 it does, two lanes of NEON), but every lane still
// runs the one-cell formula below; -ffp-contract=off, set for the whole build, keeps any
// compiler from fusing a multiplication with an addition.

#include "grid/grid.h"

// ((N + S) + W) + E, each addition rounded before the next, then the weight.
inline double relaxed_cell(double north, double south, double west, double east) {
  return (((north + south) + west) + east) * NEIGHBOUR_WEIGHT;
}

// Copies row i + 1 of the live grid into the snapshot and relaxes row i, in one pass.
// North, west and east come from snapshot rows that are complete already; south comes
// from the live row below, which nothing has relaxed yet, so it holds the very values
// the copy stores. Every pointer names a different row, so none of them alias.
inline void copy_south_and_relax_row_portable(const double* __restrict north, const double* __restrict row,
                                              const double* __restrict live_south,
                                              double* __restrict snapshot_south, double* __restrict target) {
  constexpr int last = GRID_SIZE - 1;
  snapshot_south[0] = live_south[0];
  for (int j = 1; j < last; ++j) {
    snapshot_south[j] = live_south[j];
    target[j] = relaxed_cell(north[j], live_south[j], row[j - 1], row[j + 1]);
  }
  snapshot_south[last] = live_south[last];
}
