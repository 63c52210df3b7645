/*
 * Writes a JavaScript module as text from the viewer's colour tables. Byte tables travel as base64
 * inside calls to a small decoder which the module defines for itself. The text is built once, at
 * the first call, and then shared.
 */
#include "viewer/web/protocol/colour_module.h"

#include <vector>

#include "viewer/picture/colour_map.h"
#include "viewer/picture/colour_range.h"
#include "viewer/web/protocol/base64.h"
#include "viewer/web/protocol/js_literal.h"

namespace viewer {

namespace {
// The `bytes` called here is the constant at the top of the generated module; it must stay ahead
// of the tables, which are evaluated in order.
std::string bytes_of(const std::vector<std::uint8_t>& bytes) { return "bytes(\"" + to_base64(bytes) + "\")"; }
}  // namespace

const std::string& colour_module() {
  // C++ runs a static's initialiser once even if threads arrive together, and the reference
  // returned stays good until the program ends.
  static const std::string text = [] {
    std::string out =
        "// Served by the viewer from its colour tables (viewer/picture/colour_map.cpp) and its colour\n"
        "// range's rule (viewer/picture/colour_range.cpp), which its PNG snapshots use.\n"
        "const bytes = (text) => Uint8Array.from(atob(text), (c) => c.charCodeAt(0));\n"
        "// Each map: its name, what it shows, its 256 colours (red, green, blue, by colour index) and\n"
        "// the grey of an isotherm drawn over each colour. The first is the default.\n"
        "export const COLOUR_MAPS = Object.freeze([\n";
    for (const ColourMap& map : COLOUR_MAPS) {
      std::vector<std::uint8_t> colours;
      std::vector<std::uint8_t> greys;
      for (const Rgb& colour : map.colours) {
        colours.insert(colours.end(), {colour.red, colour.green, colour.blue});
        // One grey for each colour, in the same order, so one index serves both tables.
        greys.push_back(isotherm_grey(colour));
      }
      out += "  Object.freeze({ name: " + js_string_literal(map.name) +
             ", description: " + js_string_literal(map.description) + ", colours: " + bytes_of(colours) +
             ", isothermGreys: " + bytes_of(greys) + " }),\n";
    }
    out += "]);\n";
    out += "export const COLOUR_MAP = COLOUR_MAPS[0].colours; // the default map's colours\n";
    // The rows lie end to end, width w having w + 1 entries from w * (w + 1) / 2 on: width 2 takes
    // entries 3 to 5. colour_steps() must keep this layout for the slices to fit.
    out +=
        "// The colour range's rule: for each width of a range (high - low, from 0 to 255), the colour\n"
        "// index of low, low + 1, ... high. A value below the range has index 0, one above it 255.\n"
        "const STEPS = " +
        bytes_of(colour_steps()) +
        ";\n"
        "export const COLOUR_STEPS = Object.freeze(\n"
        "  Array.from({ length: 256 }, (_, width) => STEPS.subarray((width * (width + 1)) / 2, ((width + 1) * (width + "
        "2)) / 2)),\n"
        ");\n";
    return out;
  }();
  return text;
}

}  // namespace viewer
