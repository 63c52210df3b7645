#pragma once
// A check of a frame that costs a few thousand byte reads and catches a torn or shifted
// stream: relaxation never changes an edge cell, so while no spot reaches an edge the
// top row reads 0 and the other three edges 100 in every frame. A frame that starts
// anywhere but at a frame boundary, or that mixes two frames, breaks it.

#include <cstdint>

namespace harness {

inline constexpr int PLATE = 500;
// A spot's square reaches 5 cells from its centre; centres in this range keep off the edges.
inline constexpr int FIRST_INNER_CENTRE = 6;
inline constexpr int LAST_INNER_CENTRE = PLATE - 7;

inline bool edges_as_at_start(const std::uint8_t* frame) {
  for (int j = 0; j < PLATE; ++j)
    if (frame[j] != 0 || frame[(PLATE - 1) * PLATE + j] != 100) return false;
  for (int i = 1; i < PLATE - 1; ++i)
    if (frame[i * PLATE] != 100 || frame[i * PLATE + PLATE - 1] != 100) return false;
  return true;
}

}  // namespace harness
