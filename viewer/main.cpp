/*
 * Runs the viewer with the parsed options, or exits at once with the parser's code.
 */
#include "viewer/options.h"
#include "viewer/viewer_app.h"

int main(int argc, char** argv) {
  viewer::ParsedOptions parsed = viewer::parse_options(argc, argv);
  if (!parsed.options) return parsed.exit_code;
  viewer::ViewerApp app(std::move(*parsed.options));
  return app.run();
}
