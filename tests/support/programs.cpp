/*
 * Builds command lines from environment variables, read afresh on each call: the launcher if there
 * is one, then the program, then its arguments. A variable set to an empty string counts as unset
 * throughout.
 */
#include "support/programs.h"

#include <cstdlib>
#include <cstring>
#include <stdexcept>

namespace harness {

namespace {
const char* set_or_null(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr && *value != '\0' ? value : nullptr;
}
}  // namespace

std::vector<std::string> launched_command(const ProgramUnderTest& tested, const std::string& program) {
  std::vector<std::string> words;
  // The launcher goes in as one word and is not split at spaces: "wine" gives {"wine", program}.
  if (const char* launcher = set_or_null(tested.launcher_variable)) words.emplace_back(launcher);
  words.push_back(program);
  return words;
}

std::vector<std::string> command_of(const ProgramUnderTest& tested, const std::vector<std::string>& arguments) {
  const char* program = set_or_null(tested.program_variable);
  if (program == nullptr)
    throw std::runtime_error(std::string(tested.program_variable) + " is not set: run the tests with ctest");
  std::vector<std::string> words = launched_command(tested, program);
  words.insert(words.end(), arguments.begin(), arguments.end());
  return words;
}

bool is_emulated(const ProgramUnderTest& tested) { return set_or_null(tested.launcher_variable) != nullptr; }

bool is_windows(const ProgramUnderTest& tested) {
  const char* platform = set_or_null(tested.platform_variable);
  // The match is exact, so "Windows" or an unset variable gives false.
  return platform != nullptr && std::strcmp(platform, "windows") == 0;
}

}  // namespace harness
