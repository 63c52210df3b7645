#pragma once
// Isotherms over the field, from the frame's bytes alone. A level L is a frame value from 1 to
// 255; its isotherm runs along the cells at or above L that touch a cell below L (one of the
// four beside them), so it is the edge of the region at or above L, a cell wide, drawn on
// the cells themselves. With several levels, each cell's band is how many levels it is at or
// above, and a cell is on an isotherm when its band is above a neighbour's. The page draws
// them by the same rule, and a test holds its pixels to the PNG snapshot's.
//
// Levels are chosen as "every N" (N, 2N, ... up to 255) or as a list "A,B,...".

#include <array>
#include <bitset>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "wire/wire.h"

namespace viewer {

struct IsothermLevels {
  std::bitset<256> at;  // at[L]: an isotherm at level L; never at 0, which nothing is below
  bool empty() const { return at.none(); }
};
// "every N" (N from 1 to 255) or "A,B,..." (each from 1 to 255); nullopt, with `error`
// saying why, for anything else.
std::optional<IsothermLevels> parse_isotherm_levels(std::string_view text, std::string& error);

// For each frame value, its band: how many levels it is at or above.
std::array<std::uint8_t, 256> isotherm_bands(const IsothermLevels& levels);

// Calls on_line(cell) for each cell an isotherm runs through, row by row (cell = row * 500 + column).
template <typename OnLine>
void for_each_isotherm_cell(std::span<const std::uint8_t, FRAME_BYTES> frame, const IsothermLevels& levels,
                            OnLine on_line) {
  if (levels.empty()) return;
  const std::array<std::uint8_t, 256> bands = isotherm_bands(levels);
  constexpr std::size_t SIDE = GRID_SIZE;
  for (std::size_t row = 0; row < SIDE; ++row) {
    for (std::size_t column = 0; column < SIDE; ++column) {
      const std::size_t cell = row * SIDE + column;
      const std::uint8_t band = bands[frame[cell]];
      if (band == 0) continue;
      const bool below_beside =
          (row > 0 && bands[frame[cell - SIDE]] < band) || (row + 1 < SIDE && bands[frame[cell + SIDE]] < band) ||
          (column > 0 && bands[frame[cell - 1]] < band) || (column + 1 < SIDE && bands[frame[cell + 1]] < band);
      if (below_beside) on_line(cell);
    }
  }
}

}  // namespace viewer
