/*
 * Colours the frame through picture_of and has libpng's simplified API write it to the caller's
 * stream, which stays open.
 */
#include "viewer/files/png_writer.h"

#include <png.h>

#include <cstring>

namespace viewer {

std::string write_frame_png(std::FILE* file, std::span<const std::uint8_t, FRAME_BYTES> frame, const FrameView& view) {
  const Picture picture = picture_of(frame, view);

  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  image.width = GRID_SIZE;
  image.height = GRID_SIZE;
  image.format = PNG_FORMAT_RGB;

  const bool written =
      png_image_write_to_stdio(&image, file, 0, picture.data(), PICTURE_CHANNELS * GRID_SIZE, nullptr) != 0;
  // Copied out because the message is a buffer inside `image`, which ends with this call.
  std::string error = written ? std::string{} : image.message;
  png_image_free(&image);
  return error;
}

}  // namespace viewer
