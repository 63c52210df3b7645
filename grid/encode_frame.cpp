/*
 * Encodes the live grid into frame_buffer with the active kernel path, under the field lock.
 */
#include <mutex>

#include "grid/field_lock.h"
#include "grid/grid.h"
#include "grid/kernels.h"

void encode_frame() {
  const std::lock_guard<std::mutex> hold(field_lock());
  active_kernel_path().encode_cells(current_grid.data(), frame_buffer.data(), GRID_CELLS);
}
