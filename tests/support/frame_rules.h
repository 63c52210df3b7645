#pragma once
// A check of a frame that costs a few thousand byte reads and catches a torn or shifted
// stream: relaxation never changes an edge cell, so while no spot reaches an edge the
// top row reads 0 and the other three edges 100 in every frame. A frame that starts
// anywhere but at a frame boundary, or that mixes two frames, breaks it.

#include <cstdint>

#include "wire/wire.h"

namespace harness {

// A spot's square reaches SPOT_HALF_WIDTH cells from its centre; centres in this range
// keep off the edges.
inline constexpr int FIRST_INNER_CENTRE = SPOT_HALF_WIDTH + 1;
inline constexpr int LAST_INNER_CENTRE = GRID_SIZE - 2 - SPOT_HALF_WIDTH;

inline bool edges_as_at_start(const std::uint8_t* frame) {
  for (int j = 0; j < GRID_SIZE; ++j)
    if (frame[j] != 0 || frame[(GRID_SIZE - 1) * GRID_SIZE + j] != 100) return false;
  for (int i = 1; i < GRID_SIZE - 1; ++i)
    if (frame[i * GRID_SIZE] != 100 || frame[i * GRID_SIZE + GRID_SIZE - 1] != 100) return false;
  return true;
}

}  // namespace harness
