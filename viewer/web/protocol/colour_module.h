#pragma once
// The page's colour module (served as /colour-map.js): the viewer's colour maps, the grey of
// an isotherm over each of their colours, and the colour range's rule as a table, all made
// from the tables the PNG snapshots use (viewer/files), so that the page draws as they do.

#include <string>

namespace viewer {

const std::string& colour_module();

}  // namespace viewer
