#include "viewer/web/protocol/raw_deflate.h"

#include <boost/beast/zlib/deflate_stream.hpp>

namespace viewer {

namespace {
// Deflate's settings for a frame. It is done once a frame whatever the number of tabs, at most
// some 60 times a second, so a thorough level pays: some 15 kB for the field at iteration
// 30,000 (steps of its rows) in 2 to 3 ms, against 28 kB at the fastest level. Level 6 makes
// it 13 kB but takes twice the time, which a tab that waits for the frame waits too.
constexpr int DEFLATE_LEVEL = 5;
constexpr int DEFLATE_WINDOW_BITS = 15;
constexpr int DEFLATE_MEMORY_LEVEL = 8;
}  // namespace

std::vector<std::uint8_t> raw_deflate(std::span<const std::uint8_t> input, std::size_t limit) {
  namespace zlib = boost::beast::zlib;
  zlib::deflate_stream deflater;
  deflater.reset(DEFLATE_LEVEL, DEFLATE_WINDOW_BITS, DEFLATE_MEMORY_LEVEL, zlib::Strategy::normal);
  std::vector<std::uint8_t> deflated(limit);
  zlib::z_params stream;
  stream.next_in = input.data();
  stream.avail_in = input.size();
  stream.next_out = deflated.data();
  stream.avail_out = deflated.size();
  boost::system::error_code error;
  deflater.write(stream, zlib::Flush::finish, error);
  if (error != zlib::error::end_of_stream) return {};
  deflated.resize(stream.total_out);
  deflated.shrink_to_fit();
  return deflated;
}

}  // namespace viewer
