#pragma once
// The x86 paths for every x86 processor the builds target: SSE2, the baseline of x86-64
// and the arithmetic the 32-bit build is compiled for throughout. Only built for x86.

#include <cstddef>
#include <cstdint>

void snapshot_and_relax_sse2(double* __restrict current, double* __restrict previous);
void encode_cells_sse2(const double* __restrict cells, std::uint8_t* __restrict bytes, std::size_t count);
