/*
 * Gives the portable and SSE2 paths their access floors: each entry point passes its row function
 * to walk_rows, which calls it over the live and snapshot grids. A row call saves the south row
 * into the snapshot and writes merged neighbours into the interior of the current row, leaving
 * both edge columns alone. Because the merge uses all four neighbours, none of their loads can be
 * dropped as unused.
 */
#include "bench/access_floors.h"

#include <bit>
#include <cstdint>
#ifdef HEATPLATE_SSE2_PATH
#include <emmintrin.h>
#include <xmmintrin.h>
#endif

#include "grid/grid.h"
#include "grid/row_walk.h"

namespace {

// Keeps the bit pattern, where a numeric conversion would not: 1.0 becomes 0x3FF0000000000000, not
// 1.
inline std::uint64_t bits(double value) { return std::bit_cast<std::uint64_t>(value); }

// grid/relax_row_portable.h's row.
void merge_row_portable(const double* __restrict north, const double* __restrict row,
                        const double* __restrict current_south, double* __restrict previous_south,
                        double* __restrict current_row, const double* /*fetch_ahead*/) {
  constexpr int last = GRID_SIZE - 1;
  // The edge columns are copied outside the loop because they have no merged cell to store.
  previous_south[0] = current_south[0];
  for (int j = 1; j < last; ++j) {
    previous_south[j] = current_south[j];
    current_row[j] =
        std::bit_cast<double>(bits(north[j]) | bits(current_south[j]) | bits(row[j - 1]) | bits(row[j + 1]));
  }
  previous_south[last] = current_south[last];
}

#ifdef HEATPLATE_SSE2_PATH
inline __m128d merge_pair(__m128d north, __m128d south, __m128d west, __m128d east) {
  return _mm_or_pd(_mm_or_pd(_mm_or_pd(north, south), west), east);
}

// grid/sse2_kernels.cpp's row.
void merge_row_sse2(const double* __restrict north, const double* __restrict row,
                    const double* __restrict current_south, double* __restrict previous_south,
                    double* __restrict current_row, const double* fetch_ahead) {
  constexpr int last_interior = GRID_SIZE - 2;
  // Holds row[0] and row[1], the west neighbours of cells 1 and 2.
  __m128d west = _mm_loadu_pd(row);
  int j = 1;
  // Eight interior cells per turn. At a GRID_SIZE of 500 the last turn starts at j = 489 and
  // leaves j = 497 for the pair loop.
  for (; j + 7 <= last_interior; j += 8) {
    _mm_prefetch(reinterpret_cast<const char*>(fetch_ahead + j), _MM_HINT_T0);
    // The copy runs one column behind the merge, over j - 1 to j + 6, so that it starts at column
    // 0.
    for (int c = -1; c < 7; c += 2) _mm_storeu_pd(previous_south + j + c, _mm_loadu_pd(current_south + j + c));
    const __m128d east_0 = _mm_loadu_pd(row + j + 1);
    const __m128d east_1 = _mm_loadu_pd(row + j + 3);
    const __m128d east_2 = _mm_loadu_pd(row + j + 5);
    const __m128d east_3 = _mm_loadu_pd(row + j + 7);
    _mm_storeu_pd(current_row + j, merge_pair(_mm_loadu_pd(north + j), _mm_loadu_pd(current_south + j), west, east_0));
    _mm_storeu_pd(current_row + j + 2,
                  merge_pair(_mm_loadu_pd(north + j + 2), _mm_loadu_pd(current_south + j + 2), east_0, east_1));
    _mm_storeu_pd(current_row + j + 4,
                  merge_pair(_mm_loadu_pd(north + j + 4), _mm_loadu_pd(current_south + j + 4), east_1, east_2));
    _mm_storeu_pd(current_row + j + 6,
                  merge_pair(_mm_loadu_pd(north + j + 6), _mm_loadu_pd(current_south + j + 6), east_2, east_3));
    // The east pair of cells j and j + 1 is the west pair of cells j + 2 and j + 3, so each pair
    // of the row is loaded once and carried on, here into the next turn.
    west = east_3;
  }
  for (; j < last_interior; j += 2) {
    _mm_storeu_pd(previous_south + j - 1, _mm_loadu_pd(current_south + j - 1));
    const __m128d east = _mm_loadu_pd(row + j + 1);
    _mm_storeu_pd(current_row + j, merge_pair(_mm_loadu_pd(north + j), _mm_loadu_pd(current_south + j), west, east));
    west = east;
  }
  // The copy still lacks the last two columns, the second of them the edge. This relies on
  // GRID_SIZE being even.
  _mm_storeu_pd(previous_south + last_interior, _mm_loadu_pd(current_south + last_interior));
}
#endif

}  // namespace

void step_access_floor_portable(double* live, double* snapshot) {
  walk_rows<merge_row_portable, FetchAhead::from_current_grid>(live, snapshot);
}

#ifdef HEATPLATE_SSE2_PATH
void step_access_floor_sse2(double* live, double* snapshot) {
  walk_rows<merge_row_sse2, FetchAhead::from_current_grid>(live, snapshot);
}
#endif
