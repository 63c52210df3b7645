#include "bench/access_floors.h"

#include <bit>
#include <cstdint>

#include "grid/portable_row_walk.h"
#ifdef HEATPLATE_SSE2_PATH
#include "grid/sse2_row_walk.h"
#endif

namespace {

// The floors' arithmetic: the four neighbours merged by a bitwise or, where the step adds
// and weighs them.
inline std::uint64_t bits(double value) { return std::bit_cast<std::uint64_t>(value); }

inline double merged_cell(double north, double south, double west, double east) {
  return std::bit_cast<double>(bits(north) | bits(south) | bits(west) | bits(east));
}

#ifdef HEATPLATE_SSE2_PATH
inline __m128d merged_pair(__m128d north, __m128d south, __m128d west, __m128d east) {
  return _mm_or_pd(_mm_or_pd(_mm_or_pd(north, south), west), east);
}
#endif

}  // namespace

void step_access_floor_portable(double* live, double* snapshot) { walk_rows_portable<merged_cell>(live, snapshot); }

#ifdef HEATPLATE_SSE2_PATH
void step_access_floor_sse2(double* live, double* snapshot) { walk_rows_sse2<merged_pair>(live, snapshot); }
#endif
