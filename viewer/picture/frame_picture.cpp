/*
 * Renders a frame in two passes: colours for the whole field, then isotherm greys written over
 * them. Both passes look up tables built once per frame by value, so the range arithmetic runs 256
 * times and not once per cell.
 */
#include "viewer/picture/frame_picture.h"

#include <array>

namespace viewer {

Picture picture_of(std::span<const std::uint8_t, FRAME_BYTES> frame, const FrameView& view) {
  const ColourRange range = view.range.for_frame(frame);
  const ColourTable& colours = view.map->colours;
  // What each frame value shows as, and the grey of an isotherm over it.
  std::array<Rgb, 256> shown{};
  // The grey depends on the colour beneath, so one isotherm can change from black to white along
  // its way.
  std::array<std::uint8_t, 256> line_grey{};
  for (std::size_t value = 0; value < shown.size(); ++value) {
    shown[value] = colours[colour_index(range, static_cast<std::uint8_t>(value))];
    line_grey[value] = isotherm_grey(shown[value]);
  }
  Picture picture(PICTURE_CHANNELS * FRAME_BYTES);
  for (std::size_t cell = 0; cell < FRAME_BYTES; ++cell) {
    const Rgb colour = shown[frame[cell]];
    picture[PICTURE_CHANNELS * cell] = colour.red;
    picture[PICTURE_CHANNELS * cell + 1] = colour.green;
    picture[PICTURE_CHANNELS * cell + 2] = colour.blue;
  }
  // Must follow the colour loop, which would otherwise paint over the lines.
  for_each_isotherm_cell(frame, view.isotherms, [&](std::size_t cell) {
    const std::uint8_t grey = line_grey[frame[cell]];
    for (int channel = 0; channel < PICTURE_CHANNELS; ++channel) picture[PICTURE_CHANNELS * cell + channel] = grey;
  });
  return picture;
}

}  // namespace viewer
