#pragma once
// Writes a frame as a 500 x 500 PNG in the viewer's colour map: the frame's bytes are the
// picture's palette indices, so the file shows exactly what the page shows.

#include <cstdint>
#include <cstdio>
#include <span>
#include <string>

#include "wire/wire.h"

namespace viewer {

// Writes the PNG to `file`, an open stream. Empty on success, otherwise what went wrong.
std::string write_frame_png(std::FILE* file, std::span<const std::uint8_t, FRAME_BYTES> frame);

}  // namespace viewer
