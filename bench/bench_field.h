#pragma once
// The field every benchmark times: the start state with spots of every kind painted in.
// The numpy comparison of heatplate-bench rebuilds the same field from its own list.

#include "grid/grid.h"

inline void prepare_field() {
  init_grid();
  paint_spot(250, 240, 200);
  paint_spot(0, 0, 200);
  paint_spot(499, 499, -99);
  paint_spot(120, 300, 999);
}
