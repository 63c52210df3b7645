#include "bench/access_floors.h"

#ifdef HEATPLATE_AVX2_PATH
#include <immintrin.h>

#include "grid/avx2_kernels.h"
#include "grid/avx2_row_walk.h"

// The AVX2 step's own walk, built as grid/avx2_kernels.cpp is (AVX2 by function, the
// 32-bit stack kept aligned), so that the instructions are the step's but for the
// arithmetic.

namespace {

[[gnu::target("avx2")]] inline __m256d merged_quad(__m256d north, __m256d south, __m256d west, __m256d east) {
  return _mm256_or_pd(_mm256_or_pd(_mm256_or_pd(north, south), west), east);
}

}  // namespace

AVX2_ENTRY_POINT void step_access_floor_avx2(double* live, double* snapshot) {
  walk_rows_avx2<merged_quad>(live, snapshot);
}
#endif
