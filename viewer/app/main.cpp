#include <csignal>

#include "viewer/app/options.h"
#include "viewer/app/viewer_app.h"

int main(int argc, char** argv) {
  // A closed standard output (`heatplate-view | head -1`) must not end the viewer before it
  // has sent "end": the server's one run would be lost. Writes to it fail quietly instead.
  std::signal(SIGPIPE, SIG_IGN);
  viewer::ParsedOptions parsed = viewer::parse_options(argc, argv);
  if (!parsed.options) return parsed.exit_code;
  viewer::ViewerApp app(std::move(*parsed.options));
  return app.run();
}
