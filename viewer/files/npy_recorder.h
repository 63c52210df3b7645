#pragma once
// Frames written as one NumPy array file (.npy, format 1.0): shape (frames, 500, 500),
// dtype uint8 ('|u1'), C order, each frame's bytes as the server sent them, so that
// numpy.load gives the run as it was read.
//
// The header is padded to a fixed HEADER_BYTES, so that a recording cut short (the server
// went away) can have its frame count corrected in place and still load.

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include "viewer/frames/frame_pool.h"

namespace viewer {

class NpyRecorder {
 public:
  static constexpr std::size_t HEADER_BYTES = 128;

  // Creates the file with room for `frames` frames. An error text, or empty.
  std::string open(const std::filesystem::path& path, std::uint64_t frames);
  std::string append(const FrameBlock& frame);
  // Writes the count of frames actually appended into the header, then closes.
  std::string finish();

  std::uint64_t written() const { return written_; }

 private:
  std::string write_header(std::uint64_t frames);
  std::string failure(const std::string& what) const;

  std::filesystem::path path_;
  std::ofstream file_;
  std::uint64_t planned_ = 0;
  std::uint64_t written_ = 0;
};

// The .npy header for `frames` frames of 500 x 500 bytes, HEADER_BYTES long.
std::string npy_header(std::uint64_t frames);

}  // namespace viewer
