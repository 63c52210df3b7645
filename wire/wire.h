#pragma once
// The wire between the server and its one client, as both ends and the tests' harness
// know it.
//
// Server to client: after every step one frame of FRAME_BYTES bytes and nothing else, no
// header or separator: one byte per cell of the GRID_SIZE x GRID_SIZE plate, row-major,
// row 0 (the top edge) first; a byte is the cell's temperature truncated to a 32-bit
// integer, modulo 256 (grid/frame_byte.h has the whole rule).
//
// Client to server: commands without framing: one receive of at most COMMAND_CAPACITY
// bytes is one message, so a client sends one command at a time and lets it arrive
// alone. A spot command is "$" and three numbers, column, row and temperature, read as
// SPOT_COMMAND_FORMAT reads them; it paints the square of cells within SPOT_HALF_WIDTH
// of its centre (11 x 11). The stop command is exactly STOP_COMMAND.

#include <cstddef>

// The TCP port the server listens on when it is given none, and the viewer's default.
inline constexpr int DEFAULT_SERVER_PORT = 1800;

inline constexpr int GRID_SIZE = 500;
inline constexpr std::size_t FRAME_BYTES = std::size_t{GRID_SIZE} * GRID_SIZE;

inline constexpr int COMMAND_CAPACITY = 100;
inline constexpr char SPOT_COMMAND_FORMAT[] = "$%03d%03d%03d";
// The plain form, three characters a number ("$250240200", "$-05100050"), and the
// fewest bytes that the server parses as a spot.
inline constexpr int SPOT_COMMAND_BYTES = 10;
// What three characters of the plain form hold, a sign counting as one.
inline constexpr int SPOT_VALUE_MIN = -99;
inline constexpr int SPOT_VALUE_MAX = 999;
inline constexpr int SPOT_HALF_WIDTH = 5;
inline constexpr char STOP_COMMAND[] = "end";
