#pragma once
// Frames written as one NumPy array file (.npy, format 1.0): shape (frames, 500, 500),
// dtype uint8 ('|u1'), C order, each frame's bytes as the server sent them, so that
// numpy.load gives the run as it was read.
//
// The header is padded to a fixed HEADER_BYTES, so that a recording cut short (the server
// went away, the disk filled up) can have its frame count corrected in place and still load.
// The file is written beside its path and put in place when finished (output_file.h); a
// device (/dev/null) takes the frames as they come.

#include <cstdint>
#include <filesystem>
#include <string>

#include "viewer/files/output_file.h"
#include "viewer/frames/frame_pool.h"

namespace viewer {

class NpyRecorder {
 public:
  static constexpr std::size_t HEADER_BYTES = 128;

  // Starts the file with room for `frames` frames. An error text, or empty.
  std::string open(const std::filesystem::path& path, std::uint64_t frames);
  // An error text, or empty. After an error the file holds the whole frames written before
  // it, and no more are taken.
  std::string append(const FrameBlock& frame);
  // Writes the count of frames actually appended into the header and puts the file in place.
  std::string finish();
  // Drops the file: whatever was at the path stays as it was.
  void discard() { file_.drop(); }

  std::uint64_t written() const { return written_; }
  // A file is being written: opened, and neither finished, discarded nor lost.
  bool is_open() const { return file_.is_open(); }

 private:
  std::string write_header(std::uint64_t frames);
  std::string keep_whole_frames(const std::string& error);

  OutputFile file_;
  std::uint64_t planned_ = 0;
  std::uint64_t written_ = 0;
  bool failed_ = false;
};

// The .npy header for `frames` frames of 500 x 500 bytes, HEADER_BYTES long.
std::string npy_header(std::uint64_t frames);

}  // namespace viewer
