#include "viewer/files/png_writer.h"

// stb's PNG encoder, compiled here alone; the file is written through the viewer's own
// path handling, so that a path outside ASCII opens the same file on every platform.
#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STB_IMAGE_WRITE_STATIC
#define STBI_WRITE_NO_STDIO
#include <stb_image_write.h>

#include <vector>

#include "viewer/files/colour_map.h"
#include "viewer/files/output_file.h"

namespace viewer {

namespace {
constexpr int CHANNELS = 3;  // red, green, blue

void append_to_bytes(void* context, void* data, int size) {
  auto* bytes = static_cast<std::vector<std::uint8_t>*>(context);
  const auto* first = static_cast<const std::uint8_t*>(data);
  bytes->insert(bytes->end(), first, first + size);
}
}  // namespace

std::string write_frame_png(const std::filesystem::path& file, std::span<const std::uint8_t, FRAME_BYTES> frame) {
  std::vector<std::uint8_t> pixels;
  pixels.reserve(CHANNELS * FRAME_BYTES);
  for (const std::uint8_t value : frame) {
    const Rgb colour = COLOUR_MAP[value];
    pixels.insert(pixels.end(), {colour.red, colour.green, colour.blue});
  }
  std::vector<std::uint8_t> png;
  if (stbi_write_png_to_func(append_to_bytes, &png, GRID_SIZE, GRID_SIZE, CHANNELS, pixels.data(),
                             CHANNELS * GRID_SIZE) == 0) {
    return "cannot write " + utf8_of(file) + ": the PNG could not be made";
  }
  return write_whole_file(file, png);
}

}  // namespace viewer
