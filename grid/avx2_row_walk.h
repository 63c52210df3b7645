#pragma once
// The AVX2 path's row, with what it makes of four cells' neighbours left as a parameter:
// the step (grid/avx2_kernels.cpp) gives it the relaxation and its access floor
// (bench/access_floor_avx2.cpp) a bitwise or, so the floor is this very loop, with the
// same loads, stores and prefetches, and follows any change to it.
//
// Only files built as heatplate_avx2_sources (cmake/HeatplateFlags.cmake) include it, and
// each gives it an arithmetic of its own file: every function here carries AVX2 by its
// target attribute and is instantiated apart in each such file, so none is shared with
// code that runs before the processor has been asked for AVX2, and in the 32-bit build
// each keeps the 32-byte aligned stack that its file assumes.

#include <immintrin.h>

#include "grid/grid.h"
#include "grid/row_walk.h"

// Four adjacent cells from their neighbours (north, south, west, east), a cell a lane;
// an AVX2 function.
using QuadArithmetic = __m256d (*)(__m256d north, __m256d south, __m256d west, __m256d east);

// Columns j .. j + 3 of a row. The south neighbours are read from the current grid, where
// that row has not been relaxed yet, and are stored into the previous grid on the way:
// that is the copy of the row below, made with the same loads the sweep needs.
template <QuadArithmetic quad_from_neighbours>
[[gnu::target("avx2")]] inline __m256d copy_south_and_combine_quad(const double* north, const double* row,
                                                                   const double* current_south, double* previous_south,
                                                                   int j) {
  const __m256d south = _mm256_loadu_pd(current_south + j);
  _mm256_storeu_pd(previous_south + j, south);
  return quad_from_neighbours(_mm256_loadu_pd(north + j), south, _mm256_loadu_pd(row + j - 1),
                              _mm256_loadu_pd(row + j + 1));
}

// One row. The quads start at column 0, so with a 32-byte aligned grid the stores and
// the north and south loads are aligned; the first and last quads drop their edge lane
// (the first quad's west load and the last quad's east load reach one cell into the rows
// beside, both copied already). The previous row that the next row will copy into is
// fetched ahead: its lines come in from the cache levels below while this row computes,
// instead of holding up stores.
template <QuadArithmetic quad_from_neighbours>
[[gnu::target("avx2")]] void copy_south_and_combine_row_avx2(const double* north, const double* row,
                                                             const double* current_south, double* previous_south,
                                                             double* current_row, const double* fetch_ahead) {
  constexpr int last_quad = GRID_SIZE - 4;
  const __m256d first = copy_south_and_combine_quad<quad_from_neighbours>(north, row, current_south, previous_south, 0);
  _mm_storeh_pd(current_row + 1, _mm256_castpd256_pd128(first));
  _mm_storeu_pd(current_row + 2, _mm256_extractf128_pd(first, 1));
  for (int j = 4; j < last_quad; j += 4) {
    if (j % 8 == 0) _mm_prefetch(reinterpret_cast<const char*>(fetch_ahead + j), _MM_HINT_T0);
    _mm256_storeu_pd(current_row + j,
                     copy_south_and_combine_quad<quad_from_neighbours>(north, row, current_south, previous_south, j));
  }
  const __m256d last =
      copy_south_and_combine_quad<quad_from_neighbours>(north, row, current_south, previous_south, last_quad);
  _mm_storeu_pd(current_row + last_quad, _mm256_castpd256_pd128(last));
  _mm_store_sd(current_row + last_quad + 2, _mm256_extractf128_pd(last, 1));
}

// The AVX2 path's walk over the grid, every interior quad given by quad_from_neighbours.
// The walk itself is plain code; only its row calls are AVX2.
template <QuadArithmetic quad_from_neighbours>
inline void walk_rows_avx2(double* __restrict current, double* __restrict previous) {
  walk_rows<copy_south_and_combine_row_avx2<quad_from_neighbours>, FetchAhead::into_previous_grid>(current, previous);
}
