#include <emmintrin.h>
#include <xmmintrin.h>

#include "grid/frame_byte.h"
#include "grid/grid.h"
#include "grid/sse2_kernels.h"
#include "grid/sse2_row_walk.h"

namespace {

// Each lane: ((N + S) + W) + E, then the weight; three vector additions and one vector
// multiplication per pair, in the one-cell order, so every lane is bit-identical to it.
inline __m128d relax_pair(__m128d north, __m128d south, __m128d west, __m128d east) {
  const __m128d sum = _mm_add_pd(_mm_add_pd(_mm_add_pd(north, south), west), east);
  return _mm_mul_pd(sum, _mm_set1_pd(NEIGHBOUR_WEIGHT));
}

}  // namespace

void snapshot_and_relax_sse2(double* __restrict current, double* __restrict previous) {
  walk_rows_sse2<relax_pair>(current, previous);
}

// cvttpd2dq truncates toward zero and yields INT32_MIN for NaN, infinities and values out
// of range; INT32_MIN's low byte is 0, which is exactly the frame rule, so the vector path
// needs no special cases. The low bytes are then narrowed with the saturating packs, which
// leave values already masked to 0..255 unchanged.
void encode_cells_sse2(const double* __restrict cells, std::uint8_t* __restrict bytes, std::size_t count) {
  const __m128i low_byte = _mm_set1_epi32(0xFF);
  std::size_t k = 0;
  for (; k + 16 <= count; k += 16) {
    __m128i quad[4];
    for (int q = 0; q < 4; ++q) {
      const __m128i a = _mm_cvttpd_epi32(_mm_loadu_pd(cells + k + 4 * q));
      const __m128i b = _mm_cvttpd_epi32(_mm_loadu_pd(cells + k + 4 * q + 2));
      quad[q] = _mm_and_si128(_mm_unpacklo_epi64(a, b), low_byte);
    }
    const __m128i words_lo = _mm_packs_epi32(quad[0], quad[1]);
    const __m128i words_hi = _mm_packs_epi32(quad[2], quad[3]);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(bytes + k), _mm_packus_epi16(words_lo, words_hi));
  }
  for (; k < count; ++k) bytes[k] = frame_byte(cells[k]);
}
