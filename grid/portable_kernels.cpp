#include "grid/portable_kernels.h"

#include "grid/frame_byte.h"
#include "grid/portable_row_walk.h"

namespace {

// ((N + S) + W) + E, each addition rounded before the next, then the weight: the same bits
// on every machine with IEEE 754 doubles. -ffp-contract=off, set for the whole build, keeps
// any compiler from fusing a multiplication with an addition.
inline double relaxed_cell(double north, double south, double west, double east) {
  return (((north + south) + west) + east) * NEIGHBOUR_WEIGHT;
}

}  // namespace

void snapshot_and_relax_portable(double* __restrict current, double* __restrict previous) {
  walk_rows_portable<relaxed_cell>(current, previous);
}

// frame_byte's range test comes before its conversion, so the rule holds whatever the
// machine's conversion does with values out of range.
void encode_cells_portable(const double* __restrict cells, std::uint8_t* __restrict bytes, std::size_t count) {
  for (std::size_t k = 0; k < count; ++k) bytes[k] = frame_byte(cells[k]);
}
