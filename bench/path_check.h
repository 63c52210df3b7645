#pragma once
// The kernel paths' own check before they are timed: timing a path that computes the
// wrong thing would be no use.

#include <vector>

#include "grid/kernels.h"

// Steps the benchmarks' field with each of `paths` alone (a spot painted half-way) and
// encodes it, and compares grids and frames bit for bit with the portable path's. Prints
// one "validates: yes/no" line and returns whether all agree.
bool validate_paths(const std::vector<const KernelPath*>& paths);
