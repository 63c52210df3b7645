#include "viewer/web/protocol/raw_inflate.h"

#include <boost/beast/zlib/inflate_stream.hpp>
#include <vector>

namespace viewer {

namespace {
// Beast's inflater may want a few bytes past the end of a stream before it sees the end: the
// stream is given some slack after it, which its end leaves unread.
constexpr std::size_t INFLATE_SLACK = 8;
constexpr int INFLATE_WINDOW_BITS = 15;
}  // namespace

std::optional<std::size_t> raw_inflate(std::span<const std::uint8_t> input, std::span<std::uint8_t> output) {
  namespace zlib = boost::beast::zlib;
  std::vector<std::uint8_t> padded(input.begin(), input.end());
  padded.resize(padded.size() + INFLATE_SLACK);
  std::vector<std::uint8_t> inflated(output.size() + 1);  // one byte over: a longer stream shows as one
  zlib::inflate_stream inflater;
  inflater.reset(INFLATE_WINDOW_BITS);
  zlib::z_params stream;
  stream.next_in = padded.data();
  stream.avail_in = padded.size();
  stream.next_out = inflated.data();
  stream.avail_out = inflated.size();
  boost::system::error_code error;
  inflater.write(stream, zlib::Flush::finish, error);
  if (error != zlib::error::end_of_stream || stream.total_out > output.size()) return std::nullopt;
  std::copy_n(inflated.begin(), stream.total_out, output.begin());
  return stream.total_out;
}

}  // namespace viewer
