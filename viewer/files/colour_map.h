#pragma once
// The one colour table of the viewer: the PNG snapshots use it and the page is served it,
// so a picture saved from either looks the same. Entry b colours frame byte b.

#include <array>
#include <cstdint>

namespace viewer {

struct Rgb {
  std::uint8_t red;
  std::uint8_t green;
  std::uint8_t blue;
};

using ColourMap = std::array<Rgb, 256>;

inline constexpr char COLOUR_MAP_NAME[] = "inferno";
extern const ColourMap COLOUR_MAP;

}  // namespace viewer
