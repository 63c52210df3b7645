/*
 * Relaxes each interior row of in into out, leaving out's edge cells unwritten; the two grids must
 * not overlap.
 */
#include "grid/grid.h"
#include "grid/kernels.h"
#include "grid/relax_row_sse2.h"

void relax_interior(const double* __restrict in, double* __restrict out) {
  for (int i = 1; i < GRID_SIZE - 1; ++i)
    relax_row_sse2(in + cell_index(i - 1, 0), in + cell_index(i, 0), in + cell_index(i + 1, 0), out + cell_index(i, 0));
}
