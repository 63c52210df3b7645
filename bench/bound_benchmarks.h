#pragma once
// The bounds that heatplate-bench divides the kernels by, timed as benchmarks of their
// own on the same grids: the floors of bench/floors.h (the ones to read) and the older
// bounds, two block copies of a grid and one plain read of it.

// Registers step_floor, step_access_floor, encode_floor, two_memcpy and read_grid.
void register_bound_benchmarks();
