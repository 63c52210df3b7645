#pragma once
// The paths for x86 processors with AVX2, in 64- and 32-bit builds alike. Only called
// after the processor has been asked whether it has AVX2.

#include <cstddef>
#include <cstdint>

bool cpu_has_avx2();
void snapshot_and_relax_avx2(double* __restrict current, double* __restrict previous);
void encode_cells_avx2(const double* __restrict cells, std::uint8_t* __restrict bytes, std::size_t count);
