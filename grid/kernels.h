#pragma once
// The arithmetic of a step and of the frame encoding as pure functions of their arrays:
// no globals, no locks, nothing but loads, arithmetic and stores, so that they can be
// tested and benchmarked alone.

#include <cstddef>
#include <cstdint>

// Sets every interior cell of `out` to (((N + S) + W) + E) * 0.25 of its neighbours in
// `in`, in exactly that order of additions; edge cells of `out` are not written.
// `in` and `out` are GRID_SIZE x GRID_SIZE grids that do not overlap.
void relax_interior(const double* __restrict in, double* __restrict out);

// Writes frame_byte(cells[k]) to bytes[k] for k < count.
void encode_cells(const double* __restrict cells, std::uint8_t* __restrict bytes, std::size_t count);
