#pragma once
// step_access_floor (bench/floors.h) for each kernel path this build compiles: the
// path's row walk (grid/row_walk.h) and its row's loads, stores and prefetches, each
// mirrored from the path's row kernel with a bitwise or in place of the arithmetic.

void step_access_floor_portable(double* live, double* snapshot);
#ifdef HEATPLATE_SSE2_PATH
void step_access_floor_sse2(double* live, double* snapshot);
#endif
#ifdef HEATPLATE_AVX2_PATH
void step_access_floor_avx2(double* live, double* snapshot);
#endif
