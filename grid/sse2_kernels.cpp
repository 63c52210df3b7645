#include <emmintrin.h>
#include <xmmintrin.h>

#include "grid/frame_byte.h"
#include "grid/grid.h"
#include "grid/row_walk.h"
#include "grid/sse2_kernels.h"

namespace {

// Each lane: ((N + S) + W) + E, then the weight; three vector additions and one vector
// multiplication per pair, in the one-cell order, so every lane is bit-identical to it.
inline __m128d relax_pair(__m128d north, __m128d south, __m128d west, __m128d east) {
  const __m128d sum = _mm_add_pd(_mm_add_pd(_mm_add_pd(north, south), west), east);
  return _mm_mul_pd(sum, _mm_set1_pd(NEIGHBOUR_WEIGHT));
}

// The SSE2 row: two lanes on the column pairs (1, 2), (3, 4) ... (497, 498).
// The copy moves the even column pairs (0-1, 2-3, ...), which never straddle a cache line.
// The east neighbours of one pair are the west neighbours of the next, so each is loaded
// once; four pairs (a cache line of each row) per turn give the processor independent
// work to overlap. The south operands are loaded from the current row, which keeps each
// load clear of the copy's just-made stores. The current row after next is fetched ahead,
// once per cache line, so that its lines arrive while this row computes.
void copy_south_and_relax_row(const double* __restrict north, const double* __restrict row,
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
    _mm_storeu_pd(current_row + j, relax_pair(_mm_loadu_pd(north + j), _mm_loadu_pd(current_south + j), west, east_0));
    _mm_storeu_pd(current_row + j + 2,
                  relax_pair(_mm_loadu_pd(north + j + 2), _mm_loadu_pd(current_south + j + 2), east_0, east_1));
    _mm_storeu_pd(current_row + j + 4,
                  relax_pair(_mm_loadu_pd(north + j + 4), _mm_loadu_pd(current_south + j + 4), east_1, east_2));
    _mm_storeu_pd(current_row + j + 6,
                  relax_pair(_mm_loadu_pd(north + j + 6), _mm_loadu_pd(current_south + j + 6), east_2, east_3));
    west = east_3;
  }
  for (; j < last_interior; j += 2) {
    _mm_storeu_pd(previous_south + j - 1, _mm_loadu_pd(current_south + j - 1));
    const __m128d east = _mm_loadu_pd(row + j + 1);
    _mm_storeu_pd(current_row + j, relax_pair(_mm_loadu_pd(north + j), _mm_loadu_pd(current_south + j), west, east));
    west = east;
  }
  _mm_storeu_pd(previous_south + last_interior, _mm_loadu_pd(current_south + last_interior));
}

}  // namespace

void snapshot_and_relax_sse2(double* __restrict current, double* __restrict previous) {
  walk_rows<copy_south_and_relax_row, FetchAhead::from_current_grid>(current, previous);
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
