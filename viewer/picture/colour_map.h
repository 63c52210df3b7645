#pragma once
// The colour maps of the viewer, each a table of 256 colours: the PNG snapshots use them and
// the page is served them, so a picture saved from either looks the same. Entry i is the
// colour of colour index i (colour_range.h says which index a frame value gets).

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace viewer {

struct Rgb {
  std::uint8_t red;
  std::uint8_t green;
  std::uint8_t blue;
};

using ColourTable = std::array<Rgb, 256>;

struct ColourMap {
  std::string_view name;         // as the page's address and the command line give it
  std::string_view description;  // what it shows, for a choice on the page
  const ColourTable& colours;
};

// Inferno first: the default.
extern const std::array<ColourMap, 4> COLOUR_MAPS;
const ColourMap& default_colour_map();
// nullptr when no map has that name.
const ColourMap* find_colour_map(std::string_view name);
// "inferno, viridis, ...", for a message that lists them.
std::string colour_map_names();

// The grey of an isotherm drawn over `colour`: black over a light colour, white over a dark
// one, so that a line shows wherever it runs.
std::uint8_t isotherm_grey(const Rgb& colour);

}  // namespace viewer
