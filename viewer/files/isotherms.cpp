/*
 * Parses isotherm levels into a bit set and turns such a set into bands. Both text forms go
 * through read_level(), which refuses 0, so parsed levels leave bit 0 clear. isotherm_bands() then
 * keeps a running count of the levels passed as the frame value rises.
 */
#include "viewer/files/isotherms.h"

#include <charconv>

namespace viewer {

namespace {
constexpr int HIGHEST_LEVEL = 255;

// A whole number from 1 to HIGHEST_LEVEL at the start of `rest`, after any blanks; consumed.
bool read_level(std::string_view& rest, int& level) {
  while (rest.starts_with(' ')) rest.remove_prefix(1);
  const auto [end, error] = std::from_chars(rest.data(), rest.data() + rest.size(), level);
  if (error != std::errc{} || level < 1 || level > HIGHEST_LEVEL) return false;
  rest.remove_prefix(static_cast<std::size_t>(end - rest.data()));
  while (rest.starts_with(' ')) rest.remove_prefix(1);
  return true;
}
}  // namespace

std::optional<IsothermLevels> parse_isotherm_levels(std::string_view text, std::string& error) {
  IsothermLevels levels;
  std::string_view rest = text;
  int level = 0;
  bool read = false;
  if (rest.starts_with("every")) {
    rest.remove_prefix(5);
    read = read_level(rest, level) && rest.empty();
    // A level that was read is at least 1, so the loop ends; "every 100" sets 100 and 200.
    for (int at = level; read && at <= HIGHEST_LEVEL; at += level) levels.at.set(static_cast<std::size_t>(at));
  } else {
    read = read_level(rest, level);
    while (read) {
      levels.at.set(static_cast<std::size_t>(level));
      if (rest.empty()) break;
      read = rest.starts_with(',');
      rest.remove_prefix(read ? 1 : 0);
      // A comma must be followed by another level: "10," fails here on the empty rest.
      read = read && read_level(rest, level);
    }
  }
  if (!read) {
    error = "isotherms are \"every N\" or a list of levels \"A,B,...\", frame values from 1 to 255, got \"" +
            std::string(text.substr(0, 40)) + "\"";
    return std::nullopt;
  }
  return levels;
}

std::array<std::uint8_t, 256> isotherm_bands(const IsothermLevels& levels) {
  std::array<std::uint8_t, 256> bands{};
  std::uint8_t band = 0;
  for (std::size_t value = 0; value < bands.size(); ++value) {
    // Levels 100 and 200 give band 0 up to 99, 1 from 100 and 2 from 200. With level 0 unset the
    // count reaches 255 at most, which a byte holds.
    if (levels.at.test(value)) ++band;
    bands[value] = band;
  }
  return bands;
}

}  // namespace viewer
