/*
 * Offers a single path, listed as sse2 and reported runnable on every processor.
 */
#include "grid/kernels.h"

namespace {
bool every_processor() { return true; }

constexpr KernelPath paths[] = {
    {"sse2", every_processor, snapshot_and_relax, encode_cells},
};
}  // namespace

std::span<const KernelPath> compiled_kernel_paths() { return paths; }
