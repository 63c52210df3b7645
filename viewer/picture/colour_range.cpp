/*
 * Maps frame values to entries of a 256-colour table in whole-number arithmetic, keeping no state.
 * Text becomes a RangeChoice, for_frame turns that into a low and a high for one frame, and
 * colour_index places a value between them. colour_steps tabulates that same function, so the
 * table and direct calls agree.
 */
#include "viewer/picture/colour_range.h"

#include <algorithm>

#include "viewer/files/number_text.h"
#include "viewer/files/text_excerpt.h"

namespace viewer {

namespace {
constexpr int TOP_INDEX = 255;
}  // namespace

std::uint8_t colour_index(ColourRange range, std::uint8_t value) {
  // Tested before the width: in a range of 7 to 7, value 6 gets 0, 8 gets 255 and only 7 gets the
  // middle index.
  if (value < range.low) return 0;
  if (value > range.high) return TOP_INDEX;
  const int width = range.high - range.low;
  if (width == 0) return FLAT_FIELD_INDEX;
  // TOP_INDEX * offset / width, rounded half up, in whole numbers: the same on every platform.
  const int offset = value - range.low;
  // Range 10 to 20, value 15: (510 * 5 + 10) / 20 = 128, from an exact 127.5.
  return static_cast<std::uint8_t>((2 * TOP_INDEX * offset + width) / (2 * width));
}

ColourRange fit_range(std::span<const std::uint8_t, FRAME_BYTES> frame) {
  const auto [lowest, highest] = std::minmax_element(frame.begin(), frame.end());
  return {*lowest, *highest};
}

ColourRange RangeChoice::for_frame(std::span<const std::uint8_t, FRAME_BYTES> frame) const {
  switch (kind) {
    case Kind::full: return FULL_RANGE;
    case Kind::fit: return fit_range(frame);
    case Kind::fixed: return fixed;
  }
  return FULL_RANGE;
}

std::optional<RangeChoice> parse_range_choice(std::string_view text, std::string& error) {
  if (text == "full") return RangeChoice{RangeChoice::Kind::full};
  if (text == "fit") return RangeChoice{RangeChoice::Kind::fit};
  const auto comma = text.find(',');
  // Without a comma this reads the whole text, and high stays empty, so a lone number is refused.
  const auto low = whole_number(text.substr(0, comma), 0, TOP_INDEX);
  const auto high = comma == std::string_view::npos ? std::nullopt : whole_number(text.substr(comma + 1), 0, TOP_INDEX);
  if (!low || !high || *low >= *high) {
    error = "a colour range is full, fit or LOW,HIGH: two frame values from 0 to 255, the lower first, got \"" +
            excerpt(text) + "\"";
    return std::nullopt;
  }
  return RangeChoice{RangeChoice::Kind::fixed, {static_cast<std::uint8_t>(*low), static_cast<std::uint8_t>(*high)}};
}

std::vector<std::uint8_t> colour_steps() {
  std::vector<std::uint8_t> table;
  // 1 + 2 + ... + 256 = 32896 entries, reserved at once.
  table.reserve((TOP_INDEX + 1) * (TOP_INDEX + 2) / 2);
  for (int width = 0; width <= TOP_INDEX; ++width) {
    for (int value = 0; value <= width; ++value) {
      table.push_back(colour_index({0, static_cast<std::uint8_t>(width)}, static_cast<std::uint8_t>(value)));
    }
  }
  return table;
}

}  // namespace viewer
