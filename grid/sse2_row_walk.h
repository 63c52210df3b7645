#pragma once
// The SSE2 path's row, with what it makes of a pair of cells' neighbours left as a
// parameter: the step (grid/sse2_kernels.cpp) gives it the relaxation and its access floor
// (bench/access_floors.cpp) a bitwise or, so the floor is this very loop, with the same
// loads, stores and prefetches, and follows any change to it. Only x86 builds include it.

#include <emmintrin.h>
#include <xmmintrin.h>

#include "grid/grid.h"
#include "grid/row_walk.h"

// Two adjacent cells from their neighbours (north, south, west, east), a cell a lane.
using PairArithmetic = __m128d (*)(__m128d north, __m128d south, __m128d west, __m128d east);

// The SSE2 row: two lanes on the column pairs (1, 2), (3, 4) ... (497, 498).
// The copy moves the even column pairs (0-1, 2-3, ...), which never straddle a cache line.
// The east neighbours of one pair are the west neighbours of the next, so each is loaded
// once; four pairs (a cache line of each row) per turn give the processor independent
// work to overlap. The south operands are loaded from the current row, which keeps each
// load clear of the copy's just-made stores. The current row after next is fetched ahead,
// once per cache line, so that its lines arrive while this row computes.
template <PairArithmetic pair_from_neighbours>
void copy_south_and_combine_row_sse2(const double* __restrict north, const double* __restrict row,
                                     const double* __restrict current_south, double* __restrict previous_south,
                                     double* __restrict current_row, const double* fetch_ahead) {
  constexpr int last_interior = GRID_SIZE - 2;
  __m128d west = _mm_loadu_pd(row);
  int j = 1;
  for (; j + 7 <= last_interior; j += 8) {
    _mm_prefetch(reinterpret_cast<const char*>(fetch_ahead + j), _MM_HINT_T0);
    for (int c = -1; c < 7; c += 2) _mm_storeu_pd(previous_south + j + c, _mm_loadu_pd(current_south + j + c));
    const __m128d east_0 = _mm_loadu_pd(row + j + 1);
    const __m128d east_1 = _mm_loadu_pd(row + j + 3);
    const __m128d east_2 = _mm_loadu_pd(row + j + 5);
    const __m128d east_3 = _mm_loadu_pd(row + j + 7);
    _mm_storeu_pd(current_row + j,
                  pair_from_neighbours(_mm_loadu_pd(north + j), _mm_loadu_pd(current_south + j), west, east_0));
    _mm_storeu_pd(current_row + j + 2, pair_from_neighbours(_mm_loadu_pd(north + j + 2),
                                                            _mm_loadu_pd(current_south + j + 2), east_0, east_1));
    _mm_storeu_pd(current_row + j + 4, pair_from_neighbours(_mm_loadu_pd(north + j + 4),
                                                            _mm_loadu_pd(current_south + j + 4), east_1, east_2));
    _mm_storeu_pd(current_row + j + 6, pair_from_neighbours(_mm_loadu_pd(north + j + 6),
                                                            _mm_loadu_pd(current_south + j + 6), east_2, east_3));
    west = east_3;
  }
  for (; j < last_interior; j += 2) {
    _mm_storeu_pd(previous_south + j - 1, _mm_loadu_pd(current_south + j - 1));
    const __m128d east = _mm_loadu_pd(row + j + 1);
    _mm_storeu_pd(current_row + j,
                  pair_from_neighbours(_mm_loadu_pd(north + j), _mm_loadu_pd(current_south + j), west, east));
    west = east;
  }
  _mm_storeu_pd(previous_south + last_interior, _mm_loadu_pd(current_south + last_interior));
}

// The SSE2 path's walk over the grid, every interior pair given by pair_from_neighbours.
template <PairArithmetic pair_from_neighbours>
inline void walk_rows_sse2(double* __restrict current, double* __restrict previous) {
  walk_rows<copy_south_and_combine_row_sse2<pair_from_neighbours>, FetchAhead::from_current_grid>(current, previous);
}
