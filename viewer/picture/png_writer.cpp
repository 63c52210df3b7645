#include "viewer/picture/png_writer.h"

// stb's PNG encoder, compiled here alone; the bytes go to a file the viewer opened itself
// (output_file.h), so that a path outside ASCII opens the same file on every platform.
#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STB_IMAGE_WRITE_STATIC
#define STBI_WRITE_NO_STDIO
#include <stb_image_write.h>

#include <cerrno>
#include <system_error>

namespace viewer {

namespace {
struct PngOutput {
  std::FILE* file;
  int error = 0;  // errno of the first write that failed
};

void write_to_file(void* context, void* data, int size) {
  auto* output = static_cast<PngOutput*>(context);
  if (output->error != 0) return;
  errno = 0;
  const auto length = static_cast<std::size_t>(size);
  if (std::fwrite(data, 1, length, output->file) != length) output->error = errno != 0 ? errno : EIO;
}
}  // namespace

std::string write_frame_png(std::FILE* file, std::span<const std::uint8_t, FRAME_BYTES> frame, const FrameView& view) {
  const Picture picture = picture_of(frame, view);
  PngOutput output{file};
  if (stbi_write_png_to_func(write_to_file, &output, GRID_SIZE, GRID_SIZE, PICTURE_CHANNELS, picture.data(),
                             PICTURE_CHANNELS * GRID_SIZE) == 0) {
    return "the PNG could not be made";
  }
  // The message through the error category: strerror is not thread-safe.
  if (output.error != 0) return std::generic_category().message(output.error);
  return {};
}

}  // namespace viewer
