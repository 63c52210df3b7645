#include "viewer/files/npy_recorder.h"

#include <cerrno>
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

std::string NpyRecorder::open(const std::filesystem::path& path, std::uint64_t frames) {
  planned_ = frames;
  written_ = 0;
  failed_ = false;
  if (std::string error = file_.open(path, "the recording"); !error.empty()) return error;
  file_.unbuffered();
  return write_header(frames);
}

// Where the stream is: at its start when opened, so that a device that cannot seek (a
// terminal) takes it too.
std::string NpyRecorder::write_header(std::uint64_t frames) {
  const std::string header = npy_header(frames);
  errno = 0;
  if (std::fwrite(header.data(), 1, header.size(), file_.stream()) != header.size()) {
    return file_.failure("write the recording's header to");
  }
  return {};
}

std::string NpyRecorder::append(const FrameBlock& frame) {
  if (failed_ || !file_.is_open()) return {};
  errno = 0;
  // Frames go one after another from the header on: the stream is where the last one ended.
  if (std::fwrite(frame.bytes.data(), 1, frame.bytes.size(), file_.stream()) != frame.bytes.size()) {
    return keep_whole_frames(file_.failure("write a frame to"));
  }
  ++written_;
  if (file_.removed()) {
    failed_ = true;
    std::string lost = "the recording to " + utf8_of(file_.path()) + " is lost (" + std::to_string(written_) +
                       " frames): " + file_.what_was_removed() + " was removed while it was written";
    file_.drop();
    return lost;
  }
  return {};
}

// A frame cut off (a full disk) is taken off again, so that the file holds whole frames and
// its header, rewritten in finish(), says how many.
std::string NpyRecorder::keep_whole_frames(const std::string& error) {
  failed_ = true;
  // The stream's error is handled here; left set, Windows' C runtime fails the header's
  // rewrite and the close after it.
  std::clearerr(file_.stream());
  std::error_code ignored;
  if (!file_.into_device()) {
    std::filesystem::resize_file(file_.partial_path(), HEADER_BYTES + written_ * FRAME_BYTES, ignored);
  }
  return error;
}

std::string NpyRecorder::finish() {
  if (!file_.is_open()) return {};
  // A device has taken the header as it was: there is no file to correct.
  if (written_ != planned_ && !file_.into_device()) {
    errno = 0;
    std::string error = std::fseek(file_.stream(), 0, SEEK_SET) != 0 ? file_.failure("write the recording's header to")
                                                                     : write_header(written_);
    if (!error.empty()) {
      file_.drop();
      return error;
    }
  }
  return file_.keep();
}

}  // namespace viewer
