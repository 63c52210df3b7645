#pragma once
// Reading a recording: a NumPy array file (.npy, format 1.0, 2.0 or 3.0) of shape (N, 500,
// 500), dtype uint8, C order, as --record writes it and numpy.save writes such an array. The
// file is read a frame at a time, never whole, so a recording far larger than memory (or
// than a 32-bit program's address space) is read as well as a small one.
//
// Its header is checked strictly before anything else is read: the magic, the version, the
// header's length against the file's, the dictionary ('descr' '|u1', '<u1', '>u1', '=u1' or
// 'u1'; 'fortran_order' False; 'shape' (N, 500, 500) with N >= 1, each key once), and the
// file's length against N frames. Each failure is one line saying what is wrong; a path
// that is no file (a folder, a FIFO, a device) is refused without being opened.

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <span>
#include <string>

#include "wire/wire.h"

namespace viewer {

class NpyReader {
 public:
  // The longest header read, as numpy's own loader allows by default: a longer one is not a
  // recording's (a recording's takes 128 bytes).
  static constexpr std::size_t HEADER_LIMIT = 10'000;

  // Opens and checks the file. Empty on success, else why it is not a recording.
  std::string open(const std::filesystem::path& path);

  std::uint64_t frames() const { return frames_; }
  const std::filesystem::path& path() const { return path_; }

  // Frame `index` (0 for the first) into `bytes`. Empty on success, else what went wrong: a
  // file that was good when opened may be cut short or fail since.
  std::string read_frame(std::uint64_t index, std::span<std::uint8_t, FRAME_BYTES> bytes);
  // The value of `cell` (row * 500 + column) in frames first, first + 1, ... into `values`.
  std::string read_cell(std::size_t cell, std::uint64_t first, std::span<std::uint8_t> values);

 private:
  std::string failed_read(const std::string& what) const;
  bool read_at(std::uint64_t offset, char* into, std::size_t length);

  std::filesystem::path path_;
  std::ifstream file_;
  std::uint64_t data_offset_ = 0;
  std::uint64_t frames_ = 0;
};

}  // namespace viewer
