// The harness on the command line, for the tests written in another language (the page's,
// in JavaScript): so that they pick ports, model the plate and count the server's
// iterations as the C++ tests do, with the same code.
//
//   harness_tool free-port          a port as free_port() picks one, on a line
//   harness_tool model-frame STEPS  the model's frame after STEPS steps: 250,000 bytes
//   harness_tool iterations         the iterations so far in the server's console on stdin

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <iterator>
#include <string>
#include <string_view>

#include "support/console_text.h"
#include "support/plate_model.h"
#include "support/ports.h"

int main(int argc, char** argv) {
  const std::string_view task = argc > 1 ? argv[1] : "";
  if (task == "free-port" && argc == 2) {
    std::printf("%d\n", harness::free_port());
    return 0;
  }
  if (task == "model-frame" && argc == 3) {
    const std::vector<std::uint8_t> frame = model::frame_after_steps(std::atoi(argv[2]));
    return std::fwrite(frame.data(), 1, frame.size(), stdout) == frame.size() ? 0 : 1;
  }
  if (task == "iterations" && argc == 2) {
    std::cin >> std::noskipws;
    const std::string console{std::istreambuf_iterator<char>(std::cin), {}};
    std::printf("%d\n", harness::count_status_marks_so_far(console));
    return 0;
  }
  std::fprintf(stderr, "usage: harness_tool free-port | model-frame STEPS | iterations < CONSOLE\n");
  return 2;
}
