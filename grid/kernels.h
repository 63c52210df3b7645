#pragma once
// The arithmetic of a step and of the frame encoding as pure functions of their arrays:
// no globals, no locks, nothing but loads, arithmetic and stores, so that they can be
// tested and benchmarked alone.
//
// A path is one instruction set's pair of kernels: every build has the portable path
// (plain C++, grid/portable_kernels.h), and x86 builds, 64- and 32-bit alike (the Windows
// build among them), add SSE2 (grid/sse2_kernels.h) and AVX2 (grid/avx2_kernels.h). All
// paths give the same bits: every lane of every vector runs the one-cell formula with its
// additions in the same order, and the encoders all give frame_byte. Only the width and
// the order in which cells are visited differ. The step paths share their walk over the
// rows (grid/row_walk.h) and differ only in their row kernel.
//
// Every path's step, snapshot_and_relax(current, previous), works on two GRID_SIZE x
// GRID_SIZE grids that do not overlap, `current` and `previous` as current_grid and
// previous_grid: afterwards `previous` holds all of `current` as it was, edge cells
// included, and every interior cell of `current` is (((N + S) + W) + E) * 0.25 of its
// neighbours in `previous`, in exactly that order of additions; edge cells of `current`
// keep their values. Every path's encode_cells(cells, bytes, count) writes
// frame_byte(cells[k]) to bytes[k] for k < count.

#include <cstddef>
#include <cstdint>
#include <span>

struct KernelPath {
  const char* name;
  bool (*runs_here)();  // whether this processor can execute the path
  void (*snapshot_and_relax)(double* __restrict current, double* __restrict previous);
  void (*encode_cells)(const double* __restrict cells, std::uint8_t* __restrict bytes, std::size_t count);
};

// Every path compiled into this build, the portable one first; a path whose instructions
// this processor lacks is listed but must not be called.
std::span<const KernelPath> compiled_kernel_paths();

// The path that relax_step and encode_frame use: the widest one this processor runs,
// chosen on first use.
const KernelPath& active_kernel_path();

// The name of the active path ("portable", "sse2", "avx2"), whose step and encoder both
// run, for reports.
const char* active_kernel_path_name();
