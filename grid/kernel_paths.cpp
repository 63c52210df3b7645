#include "grid/kernels.h"
#include "grid/portable_kernels.h"
#ifdef HEATPLATE_SSE2_PATH
#include "grid/sse2_kernels.h"
#endif
#ifdef HEATPLATE_AVX2_PATH
#include "grid/avx2_kernels.h"
#endif

namespace {
bool every_processor() { return true; }

// Narrowest first. The portable path runs everywhere; the SSE2 path on every processor
// an x86 build targets; AVX2 where the processor says it has it.
//
// There is no NEON path for 64-bit ARM: the compiler already makes two-lane NEON of the
// portable row, with the three vector additions and the multiplication per pair that a
// hand-written kernel would have, so such a kernel could only save loop and copy
// instructions. It earns a place here only once a benchmark on ARM hardware shows it
// beating the portable path (timings under emulation measure the emulator).
constexpr KernelPath paths[] = {
    {"portable", every_processor, snapshot_and_relax_portable, encode_cells_portable},
#ifdef HEATPLATE_SSE2_PATH
    {"sse2", every_processor, snapshot_and_relax_sse2, encode_cells_sse2},
#endif
#ifdef HEATPLATE_AVX2_PATH
    {"avx2", cpu_has_avx2, snapshot_and_relax_avx2, encode_cells_avx2},
#endif
};
}  // namespace

std::span<const KernelPath> compiled_kernel_paths() { return paths; }
