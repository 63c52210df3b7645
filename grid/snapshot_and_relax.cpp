#include <xmmintrin.h>

#include <algorithm>
#include <cstring>

#include "grid/grid.h"
#include "grid/kernels.h"
#include "grid/relax_row_sse2.h"

namespace {

// Copies row i + 1 of the live grid into the snapshot and relaxes row i, in one pass.
//
// North, west and east come from snapshot rows that are complete already. South comes
// from the live row below, which nothing has relaxed yet: those are the very values the
// copy is storing, so every operand is a snapshot value, and loading them from the live
// row keeps each load clear of the copy's just-made stores. The copy moves the even
// column pairs (0-1, 2-3, ...), which never straddle a cache line; the sweep computes the
// odd-column pairs (1, 2), (3, 4) ... as in relax_row_sse2. The live row after next is
// fetched ahead, once per cache line, so that its lines arrive while this row computes.
void copy_south_and_relax_row(const double* __restrict north, const double* __restrict row,
                              const double* __restrict live_south, double* __restrict snapshot_south,
                              double* __restrict target, const double* fetch_ahead) {
  constexpr int last_interior = GRID_SIZE - 2;
  __m128d west = _mm_loadu_pd(row);
  int j = 1;
  // Four pairs (a cache line of each row) per turn.
  for (; j + 7 <= last_interior; j += 8) {
    _mm_prefetch(reinterpret_cast<const char*>(fetch_ahead + j), _MM_HINT_T0);
    for (int c = -1; c < 7; c += 2) _mm_storeu_pd(snapshot_south + j + c, _mm_loadu_pd(live_south + j + c));
    const __m128d east_0 = _mm_loadu_pd(row + j + 1);
    const __m128d east_1 = _mm_loadu_pd(row + j + 3);
    const __m128d east_2 = _mm_loadu_pd(row + j + 5);
    const __m128d east_3 = _mm_loadu_pd(row + j + 7);
    _mm_storeu_pd(target + j, relax_pair(_mm_loadu_pd(north + j), _mm_loadu_pd(live_south + j), west, east_0));
    _mm_storeu_pd(target + j + 2,
                  relax_pair(_mm_loadu_pd(north + j + 2), _mm_loadu_pd(live_south + j + 2), east_0, east_1));
    _mm_storeu_pd(target + j + 4,
                  relax_pair(_mm_loadu_pd(north + j + 4), _mm_loadu_pd(live_south + j + 4), east_1, east_2));
    _mm_storeu_pd(target + j + 6,
                  relax_pair(_mm_loadu_pd(north + j + 6), _mm_loadu_pd(live_south + j + 6), east_2, east_3));
    west = east_3;
  }
  for (; j < last_interior; j += 2) {
    _mm_storeu_pd(snapshot_south + j - 1, _mm_loadu_pd(live_south + j - 1));
    const __m128d east = _mm_loadu_pd(row + j + 1);
    _mm_storeu_pd(target + j, relax_pair(_mm_loadu_pd(north + j), _mm_loadu_pd(live_south + j), west, east));
    west = east;
  }
  _mm_storeu_pd(snapshot_south + last_interior, _mm_loadu_pd(live_south + last_interior));
}

}  // namespace

// The snapshot is still the whole of `live` at one moment (the caller holds the field
// lock): rows 0 and 1 are copied first and every later row while the row above it is
// relaxed, before anything of it is relaxed. Copying as it sweeps saves a second pass
// over the grid: the step reads and writes one grid's worth of bytes fewer than a block
// copy followed by a sweep.
void snapshot_and_relax(double* __restrict live, double* __restrict snapshot) {
  std::memcpy(snapshot, live, 2 * GRID_SIZE * sizeof(double));
  for (int i = 1; i < GRID_SIZE - 1; ++i) {
    const int ahead = std::min(i + 2, GRID_SIZE - 1);
    copy_south_and_relax_row(snapshot + cell_index(i - 1, 0), snapshot + cell_index(i, 0), live + cell_index(i + 1, 0),
                             snapshot + cell_index(i + 1, 0), live + cell_index(i, 0), live + cell_index(ahead, 0));
  }
}
