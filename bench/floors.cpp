#include "bench/floors.h"

#ifdef __SSE2__
#include <emmintrin.h>
#include <xmmintrin.h>

#include <algorithm>
#else
#include <bit>
#endif
#include <cstring>

#include "bench/access_floors.h"
#include "grid/grid.h"
#include "grid/kernels.h"

namespace {

using AccessFloor = void (*)(double* live, double* snapshot);

struct PathAccessFloor {
  const char* path;
  AccessFloor floor;
};

constexpr PathAccessFloor access_floors[] = {
    {"portable", step_access_floor_portable},
#ifdef HEATPLATE_SSE2_PATH
    {"sse2", step_access_floor_sse2},
#endif
#ifdef HEATPLATE_AVX2_PATH
    {"avx2", step_access_floor_avx2},
#endif
};

AccessFloor active_access_floor() {
  for (const PathAccessFloor& entry : access_floors)
    if (std::strcmp(entry.path, active_kernel_path_name()) == 0) return entry.floor;
  return nullptr;
}

}  // namespace

void step_access_floor(double* live, double* snapshot) {
  static const AccessFloor floor = active_access_floor();
  floor(live, snapshot);
}

#ifdef __SSE2__

// Four vectors per turn, a cache line, so that only the memory system sets the pace.
// `live` and `snapshot` are not declared apart, so the compiler keeps the store back into
// `live`: the store into `snapshot` may have changed what `live` holds. The snapshot's
// line a row ahead is fetched as the AVX2 step fetches the snapshot row after next (the
// row one ahead of the one it stores into), once per line.
void step_floor(double* live, double* snapshot) {
  constexpr std::size_t ahead = GRID_SIZE;
  constexpr std::size_t last_line = GRID_CELLS - 8;
  for (std::size_t k = 0; k < GRID_CELLS; k += 8) {
    _mm_prefetch(reinterpret_cast<const char*>(snapshot + std::min(k + ahead, last_line)), _MM_HINT_T0);
    const __m128d a = _mm_loadu_pd(live + k);
    const __m128d b = _mm_loadu_pd(live + k + 2);
    const __m128d c = _mm_loadu_pd(live + k + 4);
    const __m128d d = _mm_loadu_pd(live + k + 6);
    _mm_storeu_pd(snapshot + k, a);
    _mm_storeu_pd(snapshot + k + 2, b);
    _mm_storeu_pd(snapshot + k + 4, c);
    _mm_storeu_pd(snapshot + k + 6, d);
    _mm_storeu_pd(live + k, a);
    _mm_storeu_pd(live + k + 2, b);
    _mm_storeu_pd(live + k + 4, c);
    _mm_storeu_pd(live + k + 6, d);
  }
}

// Sixteen cells per turn: the low 32 bits of each cell gathered by shuffles and narrowed
// to bytes by packs, the fewest operations that make 16 bytes of 16 doubles.
void encode_floor(const double* cells, std::uint8_t* bytes) {
  for (std::size_t k = 0; k < GRID_CELLS; k += 16) {
    __m128i fours[4];
    for (int q = 0; q < 4; ++q) {
      const __m128 a = _mm_castpd_ps(_mm_loadu_pd(cells + k + 4 * q));
      const __m128 b = _mm_castpd_ps(_mm_loadu_pd(cells + k + 4 * q + 2));
      fours[q] = _mm_castps_si128(_mm_shuffle_ps(a, b, _MM_SHUFFLE(2, 0, 2, 0)));
    }
    const __m128i words_lo = _mm_packs_epi32(fours[0], fours[1]);
    const __m128i words_hi = _mm_packs_epi32(fours[2], fours[3]);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(bytes + k), _mm_packus_epi16(words_lo, words_hi));
  }
}

#else
// Elsewhere than on x86 (64-bit ARM): plain C++ that the compiler makes 16-byte vector
// loads and stores of, the same work as above. Like the portable step, it leaves the
// fetching to the processor.
void step_floor(double* live, double* snapshot) {
  for (std::size_t k = 0; k < GRID_CELLS; ++k) {
    const double cell = live[k];
    snapshot[k] = cell;
    live[k] = cell;
  }
}

void encode_floor(const double* cells, std::uint8_t* bytes) {
  for (std::size_t k = 0; k < GRID_CELLS; ++k)
    bytes[k] = static_cast<std::uint8_t>(std::bit_cast<std::uint64_t>(cells[k]));
}
#endif
