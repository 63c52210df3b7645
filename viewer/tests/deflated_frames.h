#pragma once
// The tests' own reading of a frame that comes deflated, from what the form is (raw deflate
// of each row as steps: its first byte as it is, every other one less the byte before it),
// not from the viewer's code that makes it.

#include <optional>
#include <string>
#include <string_view>

namespace viewer_test {

// The frame's bytes; nullopt unless `deflated` inflates to exactly one frame.
std::optional<std::string> inflate_frame(std::string_view deflated);

// A frame of known bytes that deflates neither to nothing nor not at all: a ramp, then
// bytes from a simple generator that no compressor can shorten.
std::string half_noise_frame(unsigned seed);

}  // namespace viewer_test
