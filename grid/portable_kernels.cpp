#include "grid/portable_kernels.h"

#include <cstring>

#include "grid/frame_byte.h"
#include "grid/grid.h"
#include "grid/relax_row_portable.h"

// As the vector paths do it: rows 0 and 1 are copied first and every later row while the
// row above it is relaxed, before anything of it is relaxed, so the snapshot is the
// whole of `live` at one moment and the step reads the grid once.
void snapshot_and_relax_portable(double* __restrict live, double* __restrict snapshot) {
  std::memcpy(snapshot, live, 2 * GRID_SIZE * sizeof(double));
  for (int i = 1; i < GRID_SIZE - 1; ++i)
    copy_south_and_relax_row_portable(snapshot + cell_index(i - 1, 0), snapshot + cell_index(i, 0),
                                      live + cell_index(i + 1, 0), snapshot + cell_index(i + 1, 0),
                                      live + cell_index(i, 0));
}

// frame_byte's range test comes before its conversion, so the rule holds whatever the
// machine's conversion does with values out of range.
void encode_cells_portable(const double* __restrict cells, std::uint8_t* __restrict bytes, std::size_t count) {
  for (std::size_t k = 0; k < count; ++k) bytes[k] = frame_byte(cells[k]);
}
