#pragma once
// Writes a frame as a 500 x 500 PNG in the viewer's colour map: each cell's pixel is the
// colour of its frame byte, so the file shows exactly what the page shows.

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>

#include "wire/wire.h"

namespace viewer {

// Empty on success, otherwise what went wrong.
std::string write_frame_png(const std::filesystem::path& file, std::span<const std::uint8_t, FRAME_BYTES> frame);

}  // namespace viewer
