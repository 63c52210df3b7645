#include <emmintrin.h>

#include "grid/grid.h"
#include "grid/kernels.h"

// Two adjacent interior cells per SSE2 operation, columns (1, 2), (3, 4) ... (497, 498).
// Each lane performs the same three additions in the same order as the one-cell formula,
// so the result is bit-identical to it; only the neighbours' addresses are shared.
void relax_interior(const double* __restrict in, double* __restrict out) {
  const __m128d weight = _mm_set1_pd(NEIGHBOUR_WEIGHT);
  for (int i = 1; i < GRID_SIZE - 1; ++i) {
    const double* north = in + cell_index(i - 1, 0);
    const double* row = in + cell_index(i, 0);
    const double* south = in + cell_index(i + 1, 0);
    double* target = out + cell_index(i, 0);
    for (int j = 1; j < GRID_SIZE - 1; j += 2) {
      __m128d sum = _mm_add_pd(_mm_loadu_pd(north + j), _mm_loadu_pd(south + j));
      sum = _mm_add_pd(sum, _mm_loadu_pd(row + j - 1));
      sum = _mm_add_pd(sum, _mm_loadu_pd(row + j + 1));
      _mm_storeu_pd(target + j, _mm_mul_pd(sum, weight));
    }
  }
}
