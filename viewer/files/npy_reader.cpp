/*
 * Checks a recording's header and length once, then reads frames or single cells by computing
 * their place in the file. open() has to succeed first: it stores data_offset_ and frames_, from
 * which the later reads work out their offsets and limits. All reads go through read_at() on one
 * shared stream, so they move its position and must not overlap. Failures come back as text, with
 * errno telling a system error from a file that has become too short.
 */
#include "viewer/files/npy_reader.h"

#include <cctype>
#include <cerrno>
#include <charconv>
#include <limits>
#include <optional>
#include <string_view>
#include <system_error>
#include <vector>

#include "viewer/files/file_kind.h"
#include "viewer/files/output_file.h"
#include "viewer/files/text_excerpt.h"

namespace viewer {

namespace {

// The length is given so that the view covers the six bytes without the terminating null.
constexpr std::string_view MAGIC("\x93NUMPY", 6);

// Reads the header's dictionary, a Python literal, no further than a recording's needs:
// string keys and values, True and False, and a tuple of whole numbers.
class DictionaryReader {
 public:
  // The text is viewed, not copied, and the strings handed out point into it, so it must outlive
  // them.
  explicit DictionaryReader(std::string_view text) : rest_(text) {}

  // Blanks before the character are consumed even when it does not match; the character itself
  // goes only on a match.
  bool take(char c) {
    skip_blanks();
    if (!rest_.starts_with(c)) return false;
    rest_.remove_prefix(1);
    return true;
  }
  bool at(char c) {
    skip_blanks();
    return rest_.starts_with(c);
  }
  std::optional<std::string_view> string() {
    skip_blanks();
    if (rest_.empty() || (rest_.front() != '\'' && rest_.front() != '"')) return std::nullopt;
    const char quote = rest_.front();
    const auto end = rest_.find(quote, 1);
    if (end == std::string_view::npos) return std::nullopt;
    const std::string_view text = rest_.substr(1, end - 1);
    if (text.find('\\') != std::string_view::npos) return std::nullopt;  // no escapes in a recording's header
    rest_.remove_prefix(end + 1);
    return text;
  }
  std::optional<std::string_view> word() {
    skip_blanks();
    std::size_t length = 0;
    while (length < rest_.size() && std::isalpha(static_cast<unsigned char>(rest_[length]))) ++length;
    if (length == 0) return std::nullopt;
    const std::string_view text = rest_.substr(0, length);
    rest_.remove_prefix(length);
    return text;
  }
  // Reads "(3, 500, 500)" as three numbers and "()" as none. A trailing comma is allowed: in
  // "(5,)" the comma is taken after 5, and the loop's condition then takes the bracket.
  std::optional<std::vector<std::uint64_t>> tuple() {
    if (!take('(')) return std::nullopt;
    std::vector<std::uint64_t> numbers;
    while (!take(')')) {
      skip_blanks();
      std::uint64_t number = 0;
      // from_chars skips no blanks itself, hence the call above. A minus sign or a number beyond
      // 64 bits is an error, so neither can wrap into a plausible count.
      const auto [end, error] = std::from_chars(rest_.data(), rest_.data() + rest_.size(), number);
      if (error != std::errc{}) return std::nullopt;
      rest_.remove_prefix(static_cast<std::size_t>(end - rest_.data()));
      numbers.push_back(number);
      // The closing bracket is only looked at here, because the loop's condition has to consume
      // it.
      if (!take(',') && !at(')')) return std::nullopt;
    }
    return numbers;
  }
  bool only_blanks_left() {
    skip_blanks();
    return rest_.empty();
  }

 private:
  void skip_blanks() {
    while (!rest_.empty() && (rest_.front() == ' ' || rest_.front() == '\t' || rest_.front() == '\n')) {
      rest_.remove_prefix(1);
    }
  }
  std::string_view rest_;
};

struct Header {
  std::uint64_t frames = 0;
};

// What the dictionary says, or why it is not a recording's ("error" is set).
Header read_dictionary(std::string_view text, std::string& error) {
  DictionaryReader reader(text);
  Header header;
  // These flags record which keys have been met: a second occurrence falls through to the last
  // branch, and one still false at the end is a missing key.
  bool descr = false;
  bool order = false;
  bool shape = false;
  if (!reader.take('{')) {
    error = "its header is not a dictionary";
    return header;
  }
  while (!reader.take('}')) {
    const auto key = reader.string();
    if (!key || !reader.take(':')) {
      error = "its header is not a dictionary of the keys 'descr', 'fortran_order' and 'shape'";
      return header;
    }
    if (*key == "descr" && !descr) {
      descr = true;
      const auto type = reader.string();
      // Byte order means nothing for one-byte values, so all these spellings describe the same
      // data.
      if (!type || (*type != "|u1" && *type != "<u1" && *type != ">u1" && *type != "=u1" && *type != "u1")) {
        error =
            "its dtype is " + (type ? "'" + excerpt(*type) + "'" : std::string("not a string")) + ", not uint8 ('|u1')";
        return header;
      }
    } else if (*key == "fortran_order" && !order) {
      order = true;
      const auto value = reader.word();
      // A missing word compares unequal to both texts, so it ends in the "neither True nor False"
      // message.
      if (value != "False") {
        error =
            value == "True" ? "it is in Fortran order, not C order" : "its 'fortran_order' is neither True nor False";
        return header;
      }
    } else if (*key == "shape" && !shape) {
      shape = true;
      const auto dimensions = reader.tuple();
      const bool frames_of_the_plate =
          dimensions && dimensions->size() == 3 && (*dimensions)[1] == GRID_SIZE && (*dimensions)[2] == GRID_SIZE;
      if (!frames_of_the_plate) {
        std::string shown = "not a tuple of whole numbers";
        if (dimensions) {
          shown = "(";
          for (std::size_t i = 0; i < dimensions->size(); ++i) {
            shown += (i > 0 ? ", " : "") + std::to_string((*dimensions)[i]);
          }
          // Python writes a tuple of one with a comma, so a lone 5 is shown as "(5,)".
          shown += dimensions->size() == 1 ? ",)" : ")";
          shown = excerpt(shown);
        }
        error = "its shape is " + shown + ", not (frames, 500, 500)";
        return header;
      }
      header.frames = (*dimensions)[0];
    } else {
      // A known key gets here only when its flag was already set, which is how "twice" is told
      // from an unknown key.
      error = "its header has the key '" + excerpt(*key) + "' " +
              (*key == "descr" || *key == "fortran_order" || *key == "shape" ? "twice" : "that a recording has not");
      return header;
    }
    if (!reader.take(',') && !reader.at('}')) {
      error = "its header is not a dictionary of the keys 'descr', 'fortran_order' and 'shape'";
      return header;
    }
  }
  if (!reader.only_blanks_left()) {
    error = "its header has more after the dictionary";
  } else if (!descr || !order || !shape) {
    error = std::string("its header has no '") + (!descr ? "descr" : !order ? "fortran_order" : "shape") + "'";
  } else if (header.frames == 0) {
    // A count of zero is tested last, because frames is also zero when the shape was never read.
    error = "it holds no frames (shape (0, 500, 500))";
  }
  return header;
}

}  // namespace

std::string NpyReader::open(const std::filesystem::path& path) {
  path_ = path;
  const std::string name = utf8_of(path);
  auto not_a_recording = [&](const std::string& why) { return name + " is not a recording of the plate: " + why; };
  // Only a file: a recording is read wherever the page moves to, and a FIFO with no writer
  // would hold the start.
  const FileKind found = kind_of(path);
  // A path with nothing there goes on to the open below, whose failure supplies the system's own
  // reason.
  if (found.kind != FileKind::file && found.kind != FileKind::nothing) {
    return "cannot replay " + name + ": it is " + found.words + ", not a file";
  }
  std::error_code size_error;
  errno = 0;
  // Reads go where they are asked for, a frame or a byte at a time: no read-ahead buffer.
  file_.rdbuf()->pubsetbuf(nullptr, 0);
  // Binary mode keeps Windows from translating line ends, which would change bytes and make
  // offsets wrong.
  file_.open(path, std::ios::binary);
  if (!file_) {
    // The message through the error category: strerror is not thread-safe.
    return "cannot replay " + name + ": " +
           (errno != 0 ? std::generic_category().message(errno) : std::string("it cannot be opened"));
  }
  const std::uint64_t length = std::filesystem::file_size(path, size_error);
  if (size_error) return "cannot replay " + name + ": " + size_error.message();

  std::string prefix(MAGIC.size() + 2, '\0');
  // The length is tested first, so a file under 8 bytes is refused without a read.
  if (length < prefix.size() || !read_at(0, prefix.data(), prefix.size()) || !prefix.starts_with(MAGIC)) {
    return not_a_recording("it is not a NumPy array file (.npy)");
  }
  const int major = static_cast<unsigned char>(prefix[6]);
  const int minor = static_cast<unsigned char>(prefix[7]);
  if (major < 1 || major > 3 || minor != 0) {
    return not_a_recording("its .npy format version " + std::to_string(major) + "." + std::to_string(minor) +
                           " is not one of 1.0, 2.0 and 3.0");
  }
  // Version 1.0 gives the header's length in 16 bits, the later ones in 32, little-endian.
  std::string length_bytes(major == 1 ? 2 : 4, '\0');
  // The header starts at byte 10 in version 1.0 (8 + 2) and at byte 12 in the later ones (8 + 4).
  const std::uint64_t header_start = prefix.size() + length_bytes.size();
  if (length < header_start || !read_at(prefix.size(), length_bytes.data(), length_bytes.size())) {
    return not_a_recording("it is cut short in its header");
  }
  std::uint64_t header_length = 0;
  // Goes from the last byte, the most significant, to the first: the bytes 0x76 0x00 give 118, and
  // 10 + 118 puts the data at offset 128.
  for (std::size_t i = length_bytes.size(); i-- > 0;) {
    header_length = (header_length << 8) | static_cast<unsigned char>(length_bytes[i]);
  }
  // Must come before the string below is allocated, since the length is whatever the file claims,
  // up to 32 bits.
  if (header_length > HEADER_LIMIT) {
    return not_a_recording("its header says it is " + std::to_string(header_length) +
                           " bytes long, more than a recording's header ever is");
  }
  if (length < header_start + header_length) return not_a_recording("it is cut short in its header");
  std::string dictionary(header_length, '\0');
  if (!read_at(header_start, dictionary.data(), dictionary.size())) return failed_read("read the header of");

  std::string error;
  const Header header = read_dictionary(dictionary, error);
  if (!error.empty()) return not_a_recording(error);

  data_offset_ = header_start + header_length;
  const std::uint64_t data_bytes = length - data_offset_;
  // Compared by division: N frames of FRAME_BYTES may be more than 64 bits can count.
  const std::uint64_t whole_frames = data_bytes / FRAME_BYTES;
  // Used for the message: a header of 4 frames over 900,000 bytes of data is reported as 3 whole
  // frames and 150,000 bytes.
  const std::uint64_t left_over = data_bytes % FRAME_BYTES;
  if (whole_frames < header.frames) {
    return not_a_recording("it is cut short: its header says " + std::to_string(header.frames) +
                           " frames, and it holds " + std::to_string(whole_frames) + " whole frames" +
                           (left_over != 0 ? " and " + std::to_string(left_over) + " bytes" : ""));
  }
  // This product cannot overflow: the test above has shown that the header's frames fit into
  // data_bytes.
  if (data_bytes != header.frames * FRAME_BYTES) {
    return not_a_recording("it is longer than its header's " + std::to_string(header.frames) + " frames: it holds " +
                           std::to_string(data_bytes - header.frames * FRAME_BYTES) + " bytes more");
  }
  // Set last, so that a reader whose first open fails keeps zero frames and read_frame refuses
  // every index.
  frames_ = header.frames;
  return {};
}

bool NpyReader::read_at(std::uint64_t offset, char* into, std::size_t length) {
  if (offset > static_cast<std::uint64_t>(std::numeric_limits<std::streamoff>::max())) return false;
  // A short read leaves the stream in a failed state, in which seekg does nothing; without this,
  // one failure would spoil all later reads.
  file_.clear();
  file_.seekg(static_cast<std::streamoff>(offset));
  file_.read(into, static_cast<std::streamsize>(length));
  // A partial read counts as a failure, though the bytes that did arrive are already in the
  // buffer.
  return static_cast<std::size_t>(file_.gcount()) == length;
}

// Relies on errno being cleared before the reads: reaching the end of the file sets no error, so
// zero is taken to mean a shortened file.
std::string NpyReader::failed_read(const std::string& what) const {
  return "cannot " + what + " " + utf8_of(path_) + ": " +
         (errno != 0 ? std::generic_category().message(errno) : std::string("the file is shorter than it was"));
}

std::string NpyReader::read_frame(std::uint64_t index, std::span<std::uint8_t, FRAME_BYTES> bytes) {
  // Frames count from 0 in the code and from 1 in messages.
  if (index >= frames_) return "the recording has no frame " + std::to_string(index + 1);
  errno = 0;
  // With the data at offset 128, frame 2 starts at 128 + 2 * 250,000 = 500,128. The file length
  // checked in open() keeps this sum within 64 bits.
  if (!read_at(data_offset_ + index * FRAME_BYTES, reinterpret_cast<char*>(bytes.data()), bytes.size())) {
    return failed_read("read frame " + std::to_string(index + 1) + " of");
  }
  return {};
}

// Makes one seek and one read of a single byte per frame, so the cost grows with the number of
// frames asked for, and a caller can split a long history into several calls. On a failure the
// values before the failing frame are already filled in.
std::string NpyReader::read_cell(std::size_t cell, std::uint64_t first, std::span<std::uint8_t> values) {
  if (cell >= FRAME_BYTES || first + values.size() > frames_) return "the recording has no such cell or frames";
  errno = 0;
  for (std::size_t i = 0; i < values.size(); ++i) {
    // Cell 1003 (row 2, column 3) of frame 2, with the data at offset 128, is at 128 + 500,000 +
    // 1003 = 501,131.
    if (!read_at(data_offset_ + (first + i) * FRAME_BYTES + cell, reinterpret_cast<char*>(&values[i]), 1)) {
      return failed_read("read frame " + std::to_string(first + i + 1) + " of");
    }
  }
  return {};
}

}  // namespace viewer
