#pragma once
// Which frame values the colour map spans, and the colour index each frame value gets: the
// one rule of the PNG snapshots and the page (which is served its table, colour_steps()).
//
// A range runs from `low` to `high`, frame values both: `low` gets the map's first colour,
// `high` its last, the values between evenly spread over the map, each rounded to the
// nearest index. Values outside the range show in the end colours. A range is chosen as
//   - "full": the frame values 0 to 255, the whole byte;
//   - "fit": each frame's lowest to its highest value, so the field uses the whole map;
//   - "LOW,HIGH": fixed, 0 <= LOW < HIGH <= 255.
// A field of one value fits a range of no width: it shows in the map's middle colour.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "wire/wire.h"

namespace viewer {

struct ColourRange {
  std::uint8_t low = 0;
  std::uint8_t high = 255;  // never below low
  friend bool operator==(const ColourRange&, const ColourRange&) = default;
};
inline constexpr ColourRange FULL_RANGE{0, 255};
// The colour index of a value in a range of no width.
inline constexpr std::uint8_t FLAT_FIELD_INDEX = 128;

std::uint8_t colour_index(ColourRange range, std::uint8_t value);
// A frame's lowest and highest value.
ColourRange fit_range(std::span<const std::uint8_t, FRAME_BYTES> frame);

struct RangeChoice {
  enum class Kind { full, fit, fixed };
  Kind kind = Kind::full;
  ColourRange fixed = FULL_RANGE;  // for Kind::fixed
  // The range a frame is shown in.
  ColourRange for_frame(std::span<const std::uint8_t, FRAME_BYTES> frame) const;
};
// "full", "fit" or "LOW,HIGH"; nullopt, with `error` saying why, for anything else.
std::optional<RangeChoice> parse_range_choice(std::string_view text, std::string& error);

// The rule as a table, for the page: for each width w = high - low from 0 to 255, in turn,
// the colour index of low, low + 1, ... high (w + 1 entries, from offset w(w + 1) / 2).
std::vector<std::uint8_t> colour_steps();

}  // namespace viewer
