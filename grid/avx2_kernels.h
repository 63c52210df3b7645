#pragma once
// The paths for x86 processors with AVX2, in 64- and 32-bit builds alike. Only called
// after the processor has been asked whether it has AVX2.

#include <cstddef>
#include <cstdint>

// In the 32-bit build only eight vector registers exist and values spill to the stack,
// where a 32-byte slot needs a 32-byte aligned stack that the 32-bit calling conventions
// do not promise. There a file of AVX2 functions is compiled to assume and keep a 32-byte
// aligned stack (heatplate_avx2_sources, cmake/HeatplateFlags.cmake), and the functions
// that the rest of the program calls realign it on entry, once per grid (an
// `and $-32, %esp` in their prologue). Realigning in every row kernel instead would cost
// them the frame register, which the row loop needs for its pointers. The kernel tests run
// these functions in the Windows build under wine, where a misaligned access would fault.
#if defined(__i386__)
#define AVX2_ENTRY_POINT [[gnu::force_align_arg_pointer]]
#else
#define AVX2_ENTRY_POINT
#endif

bool cpu_has_avx2();
void snapshot_and_relax_avx2(double* __restrict current, double* __restrict previous);
void encode_cells_avx2(const double* __restrict cells, std::uint8_t* __restrict bytes, std::size_t count);
