#include "deflated_frames.h"

#include <boost/beast/zlib/inflate_stream.hpp>

namespace viewer_test {

namespace {
constexpr std::size_t SIDE = 500;
constexpr std::size_t CELLS = SIDE * SIDE;

// Beast's inflater may want a few bytes past the end of a stream before it sees the end
// (zlib's, the browsers', does not): the stream is given some slack after it, which its end
// leaves unread.
constexpr std::size_t SLACK = 8;
}  // namespace

std::optional<std::string> inflate_frame(std::string_view deflated) {
  namespace zlib = boost::beast::zlib;
  std::string input(deflated);
  input.append(SLACK, '\0');
  std::string frame(CELLS + 1, '\0');  // one byte over: a longer stream shows as one
  zlib::inflate_stream inflater;
  inflater.reset(15);
  zlib::z_params stream;
  stream.next_in = input.data();
  stream.avail_in = input.size();
  stream.next_out = frame.data();
  stream.avail_out = frame.size();
  boost::system::error_code error;
  inflater.write(stream, zlib::Flush::finish, error);
  if (error != zlib::error::end_of_stream || stream.total_out != CELLS) return std::nullopt;
  frame.resize(CELLS);
  for (std::size_t row = 0; row < CELLS; row += SIDE) {
    for (std::size_t at = row + 1; at < row + SIDE; ++at) {
      frame[at] = static_cast<char>(static_cast<unsigned char>(frame[at]) + static_cast<unsigned char>(frame[at - 1]));
    }
  }
  return frame;
}

std::string half_noise_frame(unsigned seed) {
  std::string frame(CELLS, '\0');
  unsigned state = seed;
  for (std::size_t i = 0; i < frame.size(); ++i) {
    state = state * 1103515245u + 12345u;
    frame[i] = static_cast<char>(i < frame.size() / 2 ? (i / SIDE + seed) % 256 : state >> 24);
  }
  return frame;
}

}  // namespace viewer_test
