#include "viewer/files/png_writer.h"

#include <png.h>

#include <array>
#include <cstring>

#include "viewer/files/colour_map.h"

namespace viewer {

std::string write_frame_png(std::FILE* file, std::span<const std::uint8_t, FRAME_BYTES> frame) {
  std::array<png_byte, 3 * 256> palette{};
  for (std::size_t i = 0; i < COLOUR_MAP.size(); ++i) {
    palette[3 * i] = COLOUR_MAP[i].red;
    palette[3 * i + 1] = COLOUR_MAP[i].green;
    palette[3 * i + 2] = COLOUR_MAP[i].blue;
  }

  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  image.width = GRID_SIZE;
  image.height = GRID_SIZE;
  image.format = PNG_FORMAT_RGB_COLORMAP;
  image.colormap_entries = 256;

  const bool written = png_image_write_to_stdio(&image, file, 0, frame.data(), GRID_SIZE, palette.data()) != 0;
  std::string error = written ? std::string{} : image.message;
  png_image_free(&image);
  return error;
}

}  // namespace viewer
