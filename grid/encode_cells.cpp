#include <emmintrin.h>

#include "grid/frame_byte.h"
#include "grid/sse2_kernels.h"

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
