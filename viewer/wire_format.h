#pragma once
// What the server puts on the connection and what it takes from it, as the viewer sees it.
//
// Server to viewer: one frame per simulation step, FRAME_BYTES bytes, no header: one byte
// per cell, row-major, row 0 (the top edge) first; a byte is the cell's temperature
// truncated to an integer, modulo 256.
// Viewer to server: a command is one TCP send of at most COMMAND_MAX_BYTES bytes, and the
// server takes one receive as one command, so two commands must never reach it together.

#include <cstddef>
#include <cstdint>

namespace viewer {

inline constexpr int FIELD_SIDE = 500;
inline constexpr std::size_t FRAME_BYTES = std::size_t{FIELD_SIDE} * FIELD_SIDE;
inline constexpr std::size_t COMMAND_MAX_BYTES = 100;
inline constexpr int SPOT_HALF_WIDTH = 5;  // a spot paints an 11 x 11 square
inline constexpr char STOP_COMMAND[] = "end";

}  // namespace viewer
