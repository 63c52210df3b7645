#pragma once
// Writes a frame as a 500 x 500 PNG as the page shows it (frame_picture.h): the colour map,
// the colour range and the isotherms of `view`, a pixel per cell.

#include <cstdint>
#include <cstdio>
#include <span>
#include <string>

#include "viewer/picture/frame_picture.h"
#include "wire/wire.h"

namespace viewer {

// Writes the PNG to `file`, an open stream. Empty on success, otherwise what went wrong.
std::string write_frame_png(std::FILE* file, std::span<const std::uint8_t, FRAME_BYTES> frame,
                            const FrameView& view = {});

}  // namespace viewer
