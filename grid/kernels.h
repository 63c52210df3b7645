#pragma once
// The arithmetic of a step and of the frame encoding as pure functions of their arrays:
// no globals, no locks, nothing but loads, arithmetic and stores, so that they can be
// tested and benchmarked alone.
//
// Each function exists once per instruction set compiled into the build (a "path"): the
// portable one (portable_kernels.h) everywhere, the ones below on x86 only. All
// paths give the same bits: every lane of every vector runs the one-cell formula with its
// additions in the same order, and the encoders all apply frame_byte. Only the width and
// the order in which cells are visited differ.

#include <cstddef>
#include <cstdint>
#include <span>

// Sets every interior cell of `out` to (((N + S) + W) + E) * 0.25 of its neighbours in
// `in`, in exactly that order of additions; edge cells of `out` are not written.
// `in` and `out` are GRID_SIZE x GRID_SIZE grids that do not overlap. x86's SSE2 path,
// two lanes on the column pairs (1, 2), (3, 4) ... (497, 498).
void relax_interior(const double* __restrict in, double* __restrict out);

// Writes frame_byte(cells[k]) to bytes[k] for k < count. x86's SSE2 path.
void encode_cells(const double* __restrict cells, std::uint8_t* __restrict bytes, std::size_t count);

// One whole step on two GRID_SIZE x GRID_SIZE grids that do not overlap: afterwards
// `snapshot` holds all of `live` as it was, edge cells included, and the interior of
// `live` holds relax_interior of that snapshot. x86's SSE2 path.
void snapshot_and_relax(double* __restrict live, double* __restrict snapshot);

struct KernelPath {
  const char* name;
  bool (*runs_here)();  // whether this processor can execute the path
  void (*snapshot_and_relax)(double* __restrict live, double* __restrict snapshot);
  void (*encode_cells)(const double* __restrict cells, std::uint8_t* __restrict bytes, std::size_t count);
};

// Every path compiled into this build, the portable one first; a path whose instructions
// this processor lacks is listed but must not be called.
std::span<const KernelPath> compiled_kernel_paths();

// The path that relax_step and encode_frame use: the widest one this processor runs,
// chosen on first use.
const KernelPath& active_kernel_path();

// The name of the active path ("portable", "sse2", "avx2"), for reports.
const char* relax_path_name();
