#pragma once
// A frame as the page shows it: each cell a pixel in the colour map, over the colour range,
// with the isotherms drawn on it. The PNG snapshots are made from it.

#include <cstdint>
#include <span>
#include <vector>

#include "viewer/picture/colour_map.h"
#include "viewer/picture/colour_range.h"
#include "viewer/picture/isotherms.h"
#include "wire/wire.h"

namespace viewer {

struct FrameView {
  const ColourMap* map = &default_colour_map();
  RangeChoice range;
  IsothermLevels isotherms;  // none: no isotherms
};

inline constexpr int PICTURE_CHANNELS = 3;  // red, green, blue
// Row by row, PICTURE_CHANNELS bytes a pixel, one pixel a cell.
using Picture = std::vector<std::uint8_t>;

Picture picture_of(std::span<const std::uint8_t, FRAME_BYTES> frame, const FrameView& view);

}  // namespace viewer
