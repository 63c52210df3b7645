#include "viewer/files/npy_recorder.h"

#include <cerrno>
#include <cstring>
#include <system_error>

#include "viewer/files/output_file.h"
#include "wire/wire.h"

namespace viewer {

std::string npy_header(std::uint64_t frames) {
  std::string dictionary = "{'descr': '|u1', 'fortran_order': False, 'shape': (" + std::to_string(frames) + ", " +
                           std::to_string(GRID_SIZE) + ", " + std::to_string(GRID_SIZE) + "), }";
  // Magic, version 1.0, the dictionary's length (little-endian 16 bits), the dictionary
  // padded with blanks and ended by a line end so that the data starts at HEADER_BYTES.
  constexpr std::size_t PREFIX = 10;
  dictionary.resize(NpyRecorder::HEADER_BYTES - PREFIX - 1, ' ');
  dictionary += '\n';
  std::string header("\x93NUMPY\x01\x00", 8);
  header += static_cast<char>(dictionary.size() & 0xff);
  header += static_cast<char>(dictionary.size() >> 8);
  return header + dictionary;
}

std::string NpyRecorder::failure(const std::string& what) const {
  // The message through the error category: strerror is not thread-safe.
  return "cannot " + what + " " + utf8_of(path_) + ": " + std::generic_category().message(errno);
}

std::string NpyRecorder::open(const std::filesystem::path& path, std::uint64_t frames) {
  path_ = path;
  planned_ = frames;
  errno = 0;
  file_.open(path, std::ios::binary | std::ios::out | std::ios::trunc);
  if (!file_) return failure("write the recording to");
  return write_header(frames);
}

std::string NpyRecorder::write_header(std::uint64_t frames) {
  const std::string header = npy_header(frames);
  file_.seekp(0);
  file_.write(header.data(), static_cast<std::streamsize>(header.size()));
  if (!file_) return failure("write the recording's header to");
  return {};
}

std::string NpyRecorder::append(const FrameBlock& frame) {
  errno = 0;
  file_.seekp(static_cast<std::streamoff>(HEADER_BYTES + written_ * FRAME_BYTES));
  file_.write(reinterpret_cast<const char*>(frame.bytes.data()), static_cast<std::streamsize>(frame.bytes.size()));
  if (!file_) return failure("write a frame to");
  ++written_;
  return {};
}

std::string NpyRecorder::finish() {
  if (!file_.is_open()) return {};
  errno = 0;
  std::string error = written_ == planned_ ? std::string{} : write_header(written_);
  file_.close();
  if (error.empty() && file_.fail()) error = failure("finish the recording");
  return error;
}

}  // namespace viewer
