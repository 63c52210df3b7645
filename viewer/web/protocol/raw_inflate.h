#pragma once
// Raw inflate (RFC 1951, no zlib header) of a buffer, with Beast's inflater: raw_deflate.h's
// inverse, kept apart for the same reason (a ThreadSanitizer build leaves its arithmetic alone,
// viewer/web/CMakeLists.txt). It reads and writes only buffers of its caller's own.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace viewer {

// The bytes `input` inflates to, written into `output`: how many, or nullopt if it is not a
// whole raw deflate stream or inflates to more than `output` holds.
std::optional<std::size_t> raw_inflate(std::span<const std::uint8_t> input, std::span<std::uint8_t> output);

}  // namespace viewer
