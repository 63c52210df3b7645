/*
 * Both writers flush with std::endl, and complain gets its prefixed text from complaint, which
 * returns it without printing.
 */
#include "viewer/console/program_output.h"

#include <iostream>

namespace viewer {

void say(std::string_view line) { std::cout << line << std::endl; }

void complain(std::string_view line) { std::cerr << complaint(line) << std::endl; }

std::string complaint(std::string_view line) {
  std::string text(PROGRAM_NAME);
  return text.append(": ").append(line);
}

}  // namespace viewer
