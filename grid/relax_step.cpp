#include <mutex>

#include "grid/field_lock.h"
#include "grid/grid.h"
#include "grid/kernels.h"

void relax_step() {
  // Snapshot and sweep under one hold: a spot painted between them would be read by
  // neither and then overwritten by the sweep.
  const std::lock_guard<std::mutex> hold(field_lock());
  active_kernel_path().snapshot_and_relax(current_grid.data(), previous_grid.data());
}
