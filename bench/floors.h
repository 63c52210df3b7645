#pragma once
// The least work that a step and a frame encoding can do on this machine, as code of our
// own with plain 16-byte vector loads and stores (no non-temporal stores, no library copy
// whose method depends on the cache sizes it detects): the same instructions on every
// x86 machine, so that a ratio against them means the same everywhere. Other targets get
// the same work in plain C++.

#include <cstdint>

// A step's traffic: every cell of `live` loaded once and stored twice, into `snapshot` and
// back into `live` (the snapshot and the relaxed field).
void step_floor(double* live, double* snapshot);

// An encoding's traffic: every cell of a grid loaded once, one byte per cell stored.
void encode_floor(const double* cells, std::uint8_t* bytes);
