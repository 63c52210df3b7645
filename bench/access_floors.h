#pragma once
// step_access_floor (bench/floors.h) for each kernel path this build compiles: the
// path's own walk over the rows (grid/portable_row_walk.h, grid/sse2_row_walk.h,
// grid/avx2_row_walk.h), the template its step instantiates with the relaxation,
// instantiated here with a bitwise or in place of the arithmetic.

void step_access_floor_portable(double* live, double* snapshot);
#ifdef HEATPLATE_SSE2_PATH
void step_access_floor_sse2(double* live, double* snapshot);
#endif
#ifdef HEATPLATE_AVX2_PATH
void step_access_floor_avx2(double* live, double* snapshot);
#endif
