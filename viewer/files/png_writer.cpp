#include "viewer/files/png_writer.h"

// stb's PNG encoder, compiled here alone; the file is written through the viewer's own
// path handling, so that a path outside ASCII opens the same file on every platform.
#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STB_IMAGE_WRITE_STATIC
#define STBI_WRITE_NO_STDIO
#include <stb_image_write.h>

#include <vector>

#include "viewer/files/output_file.h"

namespace viewer {

namespace {
void append_to_bytes(void* context, void* data, int size) {
  auto* bytes = static_cast<std::vector<std::uint8_t>*>(context);
  const auto* first = static_cast<const std::uint8_t*>(data);
  bytes->insert(bytes->end(), first, first + size);
}
}  // namespace

std::string write_frame_png(const std::filesystem::path& file, std::span<const std::uint8_t, FRAME_BYTES> frame,
                            const FrameView& view) {
  const Picture picture = picture_of(frame, view);
  std::vector<std::uint8_t> png;
  if (stbi_write_png_to_func(append_to_bytes, &png, GRID_SIZE, GRID_SIZE, PICTURE_CHANNELS, picture.data(),
                             PICTURE_CHANNELS * GRID_SIZE) == 0) {
    return "cannot write " + utf8_of(file) + ": the PNG could not be made";
  }
  return write_whole_file(file, png);
}

}  // namespace viewer
