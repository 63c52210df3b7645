#include <cerrno>
#include <system_error>
#include <vector>

#include "platform/command_line.h"
#include "platform/console.h"
#include "platform/descriptor_limit.h"
#include "platform/stop_requests.h"
#include "viewer/app/options.h"
#include "viewer/app/viewer_app.h"
#include "viewer/console/program_output.h"

int main(int argc, char** argv) {
  // A closed standard output (`heatplate-view | head -1`) must not end the viewer before it
  // has sent "end": the server's one run would be lost. Writes to it fail quietly instead.
  platform::keep_running_when_a_reader_goes();
  // The same bytes on every platform: "\n" ends a line, as the server's console does.
  use_binary_console();
  platform::show_utf8_on_console();
  const std::vector<std::string> arguments = platform::utf8_arguments(argc, argv);
  std::vector<const char*> words;
  words.reserve(arguments.size());
  for (const std::string& argument : arguments) words.push_back(argument.c_str());
  viewer::ParsedOptions parsed = viewer::parse_options(static_cast<int>(words.size()), words.data());
  if (!parsed.options) return parsed.exit_code;
  // Every page, tab and connection takes a descriptor: as many as the system allows.
  if (raise_descriptor_limit() != 0) {
    viewer::complain("cannot raise the limit on open files: " + std::generic_category().message(errno));
  }
  viewer::ViewerApp app(std::move(*parsed.options));
  return app.run();
}
