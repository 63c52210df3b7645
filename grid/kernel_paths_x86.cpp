/*
 * Lists two paths, narrowest first; avx2 may be called only where cpu_has_avx2 returns true.
 */
#include "grid/avx2_kernels.h"
#include "grid/kernels.h"

namespace {
bool every_processor() { return true; }

constexpr KernelPath paths[] = {
    {"sse2", every_processor, snapshot_and_relax, encode_cells},
    {"avx2", cpu_has_avx2, snapshot_and_relax_avx2, encode_cells_avx2},
};
}  // namespace

std::span<const KernelPath> compiled_kernel_paths() { return paths; }
