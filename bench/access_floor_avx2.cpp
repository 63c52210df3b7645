/*
 * Times a step's memory traffic alone: walk_rows drives the row function below, which copies the
 * south row into the snapshot and stores a bitwise or of the four neighbours where the step would
 * store a temperature. The live grid therefore ends up holding merged bit patterns.
 */
#include "bench/access_floors.h"

#ifdef HEATPLATE_AVX2_PATH
#include <immintrin.h>

#include "grid/avx2_kernels.h"
#include "grid/grid.h"
#include "grid/row_walk.h"

// grid/avx2_kernels.cpp's row, built as that file is (AVX2 by function, the 32-bit stack
// kept aligned), so that the instructions are the step's but for the arithmetic.

namespace {

[[gnu::target("avx2")]] inline __m256d merge_quad(__m256d north, __m256d south, __m256d west, __m256d east) {
  return _mm256_or_pd(_mm256_or_pd(_mm256_or_pd(north, south), west), east);
}

// One load of the south cells serves both the copy and the merge. West and east together span
// row[j - 1] to row[j + 4], so the first and last quads read one cell beyond the row, which must
// be readable.
[[gnu::target("avx2")]] inline __m256d copy_south_and_merge_quad(const double* north, const double* row,
                                                                 const double* current_south, double* previous_south,
                                                                 int j) {
  const __m256d south = _mm256_loadu_pd(current_south + j);
  _mm256_storeu_pd(previous_south + j, south);
  return merge_quad(_mm256_loadu_pd(north + j), south, _mm256_loadu_pd(row + j - 1), _mm256_loadu_pd(row + j + 1));
}

[[gnu::target("avx2")]] void copy_south_and_merge_row(const double* north, const double* row,
                                                      const double* current_south, double* previous_south,
                                                      double* current_row, const double* fetch_ahead) {
  // The quads meet only if GRID_SIZE is a multiple of four: at 500 the loop covers 4 to 495 and
  // the last quad starts at 496.
  constexpr int last_quad = GRID_SIZE - 4;
  const __m256d first = copy_south_and_merge_quad(north, row, current_south, previous_south, 0);
  // Lane 0 is the edge column, which keeps its value, so only lanes 1 to 3 are stored.
  _mm_storeh_pd(current_row + 1, _mm256_castpd256_pd128(first));
  _mm_storeu_pd(current_row + 2, _mm256_extractf128_pd(first, 1));
  for (int j = 4; j < last_quad; j += 4) {
    if (j % 8 == 0) _mm_prefetch(reinterpret_cast<const char*>(fetch_ahead + j), _MM_HINT_T0);
    _mm256_storeu_pd(current_row + j, copy_south_and_merge_quad(north, row, current_south, previous_south, j));
  }
  const __m256d last = copy_south_and_merge_quad(north, row, current_south, previous_south, last_quad);
  _mm_storeu_pd(current_row + last_quad, _mm256_castpd256_pd128(last));
  // Lane 3 is the other edge column and is dropped.
  _mm_store_sd(current_row + last_quad + 2, _mm256_extractf128_pd(last, 1));
}

}  // namespace

AVX2_ENTRY_POINT void step_access_floor_avx2(double* live, double* snapshot) {
  walk_rows<copy_south_and_merge_row, FetchAhead::into_previous_grid>(live, snapshot);
}
#endif
