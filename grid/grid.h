#pragma once
// The temperature field of the plate: two 500 x 500 grids of doubles, the frame that
// shows the live grid one byte per cell, and the four operations on them.
//
// The live grid is shared with the receiver thread, which paints spots into it. Each
// operation takes the field lock for its whole span, so a frame or a step never sees a
// spot half painted and a spot painted while a step runs waits for that step to end
// instead of landing between its snapshot and its sweep.

#include <array>
#include <cstddef>
#include <cstdint>

#include "wire/wire.h"  // GRID_SIZE, FRAME_BYTES, SPOT_HALF_WIDTH

inline constexpr std::size_t GRID_CELLS = std::size_t{GRID_SIZE} * GRID_SIZE;  // one frame byte each
static_assert(FRAME_BYTES == GRID_CELLS);

inline constexpr double EDGE_TEMPERATURE = 100.0;
inline constexpr double TOP_EDGE_TEMPERATURE = 0.0;
inline constexpr double EDGE_CELL_COUNT = 4.0 * (GRID_SIZE - 1);  // the four edges, each corner once
inline constexpr double NEIGHBOUR_WEIGHT = 0.25;

// Row-major, row 0 (the top edge) first: cell (i, j) is at index i * GRID_SIZE + j.
using TemperatureGrid = std::array<double, GRID_CELLS>;
using FrameBuffer = std::array<std::uint8_t, FRAME_BYTES>;

extern TemperatureGrid current_grid;   // the live field: painted, stepped and encoded
extern TemperatureGrid previous_grid;  // the snapshot each step reads
extern FrameBuffer frame_buffer;       // the wire form of current_grid after a step

inline constexpr std::size_t cell_index(int row, int column) {
  return static_cast<std::size_t>(row) * GRID_SIZE + static_cast<std::size_t>(column);
}

// Start state: top edge 0, the other edges 100, the interior the mean of the edges.
void init_grid();

// One Jacobi step: snapshot current_grid into previous_grid, relax the interior from it.
void relax_step();

// Writes spot_temperature into the 11 x 11 square centred on (spot_y, spot_x), clipped.
void paint_spot(std::int32_t spot_x, std::int32_t spot_y, std::int32_t spot_temperature);

// Fills frame_buffer with one byte per cell of current_grid.
void encode_frame();
