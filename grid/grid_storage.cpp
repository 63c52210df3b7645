#include "grid/field_lock.h"
#include "grid/grid.h"

// Cache-line alignment lets the vector sweep and the block copy start on a line boundary;
// the arithmetic needs no more than a double's alignment.
alignas(64) TemperatureGrid current_grid;
alignas(64) TemperatureGrid previous_grid;
alignas(64) FrameBuffer frame_buffer;

std::mutex& field_lock() {
  static std::mutex lock;
  return lock;
}
