#pragma once
// One row of the portable sweep, shared by the sweep alone and by the step that copies
// as it sweeps. SSE2, two lanes on the column pairs (1, 2), (3, 4) ... (497, 498).

#include <emmintrin.h>

#include "grid/grid.h"

// Each lane: ((N + S) + W) + E, then the weight; three vector additions and one vector
// multiplication per pair, in the one-cell order, so every lane is bit-identical to it.
inline __m128d relax_pair(__m128d north, __m128d south, __m128d west, __m128d east) {
  const __m128d sum = _mm_add_pd(_mm_add_pd(_mm_add_pd(north, south), west), east);
  return _mm_mul_pd(sum, _mm_set1_pd(NEIGHBOUR_WEIGHT));
}

// Relaxes the interior cells of one row into `target` from the rows above, at and below
// it. The east neighbours of one pair are the west neighbours of the next, so each is
// loaded once; two pairs per turn give the processor independent work to overlap.
inline void relax_row_sse2(const double* __restrict north, const double* __restrict row,
                           const double* __restrict south, double* __restrict target) {
  constexpr int last_interior = GRID_SIZE - 2;
  __m128d west = _mm_loadu_pd(row);
  int j = 1;
  for (; j + 3 <= last_interior; j += 4) {
    const __m128d east = _mm_loadu_pd(row + j + 1);
    const __m128d east_next = _mm_loadu_pd(row + j + 3);
    _mm_storeu_pd(target + j, relax_pair(_mm_loadu_pd(north + j), _mm_loadu_pd(south + j), west, east));
    _mm_storeu_pd(target + j + 2,
                  relax_pair(_mm_loadu_pd(north + j + 2), _mm_loadu_pd(south + j + 2), east, east_next));
    west = east_next;
  }
  for (; j < last_interior; j += 2) {
    const __m128d east = _mm_loadu_pd(row + j + 1);
    _mm_storeu_pd(target + j, relax_pair(_mm_loadu_pd(north + j), _mm_loadu_pd(south + j), west, east));
    west = east;
  }
}
