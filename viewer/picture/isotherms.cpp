/*
 * Parses isotherm levels into a set of bits and turns that set into a band for each frame value.
 * Because the levels are bits, a list may repeat them or give them in any order: "90,40,40" equals
 * "40,90".
 */
#include "viewer/picture/isotherms.h"

#include <algorithm>

#include "viewer/files/number_text.h"
#include "viewer/files/text_excerpt.h"

namespace viewer {

namespace {
constexpr int HIGHEST_LEVEL = 255;

// A whole number from 1 to HIGHEST_LEVEL, with blanks around it, up to the next comma of
// `rest` (or its end); consumed, the comma left.
bool read_level(std::string_view& rest, int& level) {
  // find gives npos when no comma is left; min turns that into the length of the rest.
  const auto comma = std::min(rest.find(','), rest.size());
  std::string_view number = rest.substr(0, comma);
  while (number.starts_with(' ')) number.remove_prefix(1);
  while (number.ends_with(' ')) number.remove_suffix(1);
  rest.remove_prefix(comma);
  const auto read = whole_number(number, 1, HIGHEST_LEVEL);
  level = static_cast<int>(read.value_or(0));
  return read.has_value();
}
}  // namespace

std::optional<IsothermLevels> parse_isotherm_levels(std::string_view text, std::string& error) {
  IsothermLevels levels;
  std::string_view rest = text;
  int level = 0;
  bool read = false;
  if (rest.starts_with("every")) {
    rest.remove_prefix(5);
    // Anything left after N, such as a second number, refuses the text.
    read = read_level(rest, level) && rest.empty();
    // "every 100" sets 100 and 200. A failed read leaves level at 0, and testing `read` keeps that
    // from looping forever.
    for (int at = level; read && at <= HIGHEST_LEVEL; at += level) levels.at.set(static_cast<std::size_t>(at));
  } else {
    read = read_level(rest, level);
    while (read) {
      levels.at.set(static_cast<std::size_t>(level));
      if (rest.empty()) break;
      // read_level stops at a comma or the end, so what is left here starts with the comma to
      // remove.
      read = rest.starts_with(',');
      rest.remove_prefix(read ? 1 : 0);
      read = read && read_level(rest, level);
    }
  }
  if (!read) {
    error = "isotherms are \"every N\" or a list of levels \"A,B,...\", frame values from 1 to 255, got \"" +
            excerpt(text) + "\"";
    return std::nullopt;
  }
  return levels;
}

std::array<std::uint8_t, 256> isotherm_bands(const IsothermLevels& levels) {
  std::array<std::uint8_t, 256> bands{};
  // With levels 40 and 90, values 0 to 39 get band 0, 40 to 89 band 1, and the rest 2. Parsed
  // levels start at 1, so the count is at most 255 and fits the byte.
  std::uint8_t band = 0;
  for (std::size_t value = 0; value < bands.size(); ++value) {
    if (levels.at.test(value)) ++band;
    bands[value] = band;
  }
  return bands;
}

}  // namespace viewer
