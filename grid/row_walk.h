#pragma once
// The walk over the rows that every step path shares; a path supplies only its row kernel.
// Each path's row kernel takes its arithmetic as a parameter (grid/portable_row_walk.h,
// grid/sse2_row_walk.h, grid/avx2_row_walk.h): the step gives it the relaxation, and the
// bench's access floor (bench/access_floors.h) a bitwise or, so the floor is the step's
// own walk but for the arithmetic.
//
// The step copies current_grid into previous_grid as it sweeps, which saves a second pass
// over the grid: it reads and writes one grid's worth of bytes fewer than a block copy
// followed by a sweep. previous_grid is still the whole of current_grid at one moment
// (the caller holds the field lock): rows 0 and 1 are copied first, and every later row
// while the row above it is relaxed, before anything of it is relaxed. A row kernel reads
// only previous rows that are complete already, except for its south neighbours, which it
// loads from the current row below: nothing has relaxed that row yet, so those are the
// very values it stores into the previous row on the way.

#include <algorithm>
#include <cstring>

#include "grid/grid.h"

// Relaxes one interior row into `current_row` from `north` and `row` (previous_grid rows
// complete already) and `current_south` (the current row below, not relaxed yet), which
// it also copies into `previous_south`, edge cells included (an access floor's row puts
// its stand-in for the relaxation there instead). `fetch_ahead` is the row after next of
// the grid the path prefetches from.
using CopySouthAndRelaxRow = void (*)(const double* north, const double* row, const double* current_south,
                                      double* previous_south, double* current_row, const double* fetch_ahead);

// Which grid's row after next a path fetches ahead: the one it is about to read (current)
// or the one it is about to store into (previous). Each path keeps what measured best.
enum class FetchAhead { from_current_grid, into_previous_grid };

template <CopySouthAndRelaxRow copy_south_and_relax_row, FetchAhead fetch_ahead>
inline void walk_rows(double* __restrict current, double* __restrict previous) {
  std::memcpy(previous, current, 2 * GRID_SIZE * sizeof(double));
  const double* ahead_grid = fetch_ahead == FetchAhead::from_current_grid ? current : previous;
  for (int i = 1; i < GRID_SIZE - 1; ++i) {
    const int ahead = std::min(i + 2, GRID_SIZE - 1);
    copy_south_and_relax_row(previous + cell_index(i - 1, 0), previous + cell_index(i, 0),
                             current + cell_index(i + 1, 0), previous + cell_index(i + 1, 0),
                             current + cell_index(i, 0), ahead_grid + cell_index(ahead, 0));
  }
}
