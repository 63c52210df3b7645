#pragma once
// Raw deflate (RFC 1951, no zlib header) of a buffer, with Beast's deflater. Kept apart from
// the shared frames it is given the bytes of: it reads only a buffer of its caller's own,
// so a ThreadSanitizer build leaves its arithmetic alone (viewer/web/CMakeLists.txt).

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace viewer {

// `input` deflated; empty if that takes more than `limit` bytes.
std::vector<std::uint8_t> raw_deflate(std::span<const std::uint8_t> input, std::size_t limit);

}  // namespace viewer
