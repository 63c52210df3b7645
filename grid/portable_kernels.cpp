#include "grid/portable_kernels.h"

#include "grid/frame_byte.h"
#include "grid/relax_row_portable.h"
#include "grid/row_walk.h"

void snapshot_and_relax_portable(double* __restrict current, double* __restrict previous) {
  walk_rows<copy_south_and_relax_row_portable, FetchAhead::from_current_grid>(current, previous);
}

// frame_byte's range test comes before its conversion, so the rule holds whatever the
// machine's conversion does with values out of range.
void encode_cells_portable(const double* __restrict cells, std::uint8_t* __restrict bytes, std::size_t count) {
  for (std::size_t k = 0; k < count; ++k) bytes[k] = frame_byte(cells[k]);
}
