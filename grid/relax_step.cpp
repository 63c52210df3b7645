#include <cstring>
#include <mutex>

#include "grid/field_lock.h"
#include "grid/grid.h"
#include "grid/kernels.h"

void relax_step() {
  // Snapshot and sweep under one hold: a spot painted between them would be read by
  // neither and then overwritten by the sweep.
  const std::lock_guard<std::mutex> hold(field_lock());
  std::memcpy(previous_grid.data(), current_grid.data(), sizeof(TemperatureGrid));
  relax_interior(previous_grid.data(), current_grid.data());
}
