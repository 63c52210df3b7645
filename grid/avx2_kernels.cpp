#include <immintrin.h>

#include "grid/avx2_kernels.h"
#include "grid/avx2_row_walk.h"
#include "grid/frame_byte.h"
#include "grid/grid.h"

// Built without -mavx2: only the functions marked here and in grid/avx2_row_walk.h use
// AVX2, so nothing that other files share (inline functions, templates such as walk_rows)
// is ever compiled with instructions the processor may lack. No FMA is enabled, so nothing
// can be contracted. The two functions that the rest of the program calls are
// AVX2_ENTRY_POINTs.

namespace {

// Four adjacent cells, each lane ((N + S) + W) + E then the weight: the one-cell order.
[[gnu::target("avx2")]] inline __m256d relax_quad(__m256d north, __m256d south, __m256d west, __m256d east) {
  const __m256d sum = _mm256_add_pd(_mm256_add_pd(_mm256_add_pd(north, south), west), east);
  return _mm256_mul_pd(sum, _mm256_set1_pd(NEIGHBOUR_WEIGHT));
}

}  // namespace

bool cpu_has_avx2() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2");
}

AVX2_ENTRY_POINT void snapshot_and_relax_avx2(double* __restrict current, double* __restrict previous) {
  walk_rows_avx2<relax_quad>(current, previous);
}

// As the SSE2 encoder, four doubles per conversion: vcvttpd2dq truncates toward zero and
// gives INT32_MIN (low byte 0) for NaN, infinities and values out of range, which is the
// frame rule. The in-lane packs leave the 32 bytes in a lane-interleaved order that one
// dword permutation puts back into grid order.
AVX2_ENTRY_POINT [[gnu::target("avx2")]] void encode_cells_avx2(const double* __restrict cells,
                                                                std::uint8_t* __restrict bytes, std::size_t count) {
  const __m256i low_byte = _mm256_set1_epi32(0xFF);
  const __m256i grid_order = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);
  std::size_t k = 0;
  for (; k + 32 <= count; k += 32) {
    __m256i eights[4];
    for (int e = 0; e < 4; ++e) {
      const __m128i low = _mm256_cvttpd_epi32(_mm256_loadu_pd(cells + k + 8 * e));
      const __m128i high = _mm256_cvttpd_epi32(_mm256_loadu_pd(cells + k + 8 * e + 4));
      eights[e] = _mm256_and_si256(_mm256_set_m128i(high, low), low_byte);
    }
    const __m256i words_01 = _mm256_packs_epi32(eights[0], eights[1]);
    const __m256i words_23 = _mm256_packs_epi32(eights[2], eights[3]);
    const __m256i packed = _mm256_packus_epi16(words_01, words_23);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(bytes + k), _mm256_permutevar8x32_epi32(packed, grid_order));
  }
  for (; k < count; ++k) bytes[k] = frame_byte(cells[k]);
}
