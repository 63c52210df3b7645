#pragma once
// The step and the frame encoding as heatplate-bench times them: as the loop runs them
// (relax_step and encode_frame: the lock and the active path) and every path this
// processor runs, called directly ("relax_step/avx2", "encode_frame/avx2", ...).

#include <vector>

#include "grid/kernels.h"

// Registers those benchmarks; returns the paths this processor runs, portable first.
std::vector<const KernelPath*> register_kernel_benchmarks();
