#pragma once
// The least work that a step and a frame encoding can do on this machine, as code of our
// own (no non-temporal stores, no library copy whose method depends on the cache sizes it
// detects).
//
// step_floor and encode_floor are flat streams with plain 16-byte vector loads and stores:
// the same instructions on every x86 machine, so that a ratio against them means the same
// everywhere. Other targets get the same work in plain C++. step_access_floor is the
// step's own pattern of memory accesses instead, so it follows the path the step runs.
// A step that runs faster than a floor shows that the floor is no floor on that machine.

#include <cstdint>

// A step's traffic: every cell of `live` loaded once and stored twice, into `snapshot` and
// back into `live` (the snapshot and the relaxed field). On x86 the snapshot's lines are
// fetched a row ahead of the stores into them, as the AVX2 step fetches them: without it
// the floor times how store misses queue rather than what the memory allows.
void step_floor(double* live, double* snapshot);

// A step's own memory accesses without its arithmetic: the active kernel path's own walk
// over the rows, the template its step instantiates with the relaxation, given the four
// neighbours merged by a bitwise or where the step adds and weighs them; so the same loads,
// the same two stores and the same prefetches, whatever the path's row comes to do. What
// the step takes beyond it is what its arithmetic costs.
void step_access_floor(double* live, double* snapshot);

// An encoding's traffic: every cell of a grid loaded once, one byte per cell stored.
void encode_floor(const double* cells, std::uint8_t* bytes);
