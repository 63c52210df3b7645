#include <cerrno>
#include <csignal>
#include <system_error>

#include "platform/descriptor_limit.h"
#include "viewer/app/options.h"
#include "viewer/app/viewer_app.h"
#include "viewer/web/program_output.h"

int main(int argc, char** argv) {
  // A closed standard output (`heatplate-view | head -1`) must not end the viewer before it
  // has sent "end": the server's one run would be lost. Writes to it fail quietly instead.
  std::signal(SIGPIPE, SIG_IGN);
  viewer::ParsedOptions parsed = viewer::parse_options(argc, argv);
  if (!parsed.options) return parsed.exit_code;
  // Every page, tab and connection takes a descriptor: as many as the system allows.
  if (raise_descriptor_limit() != 0) {
    viewer::complain("cannot raise the limit on open files: " + std::generic_category().message(errno));
  }
  viewer::ViewerApp app(std::move(*parsed.options));
  return app.run();
}
