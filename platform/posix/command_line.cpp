#include "platform/command_line.h"

namespace platform {

std::vector<std::string> utf8_arguments(int argc, char** argv) { return {argv, argv + argc}; }

// Terminals take the bytes as they are.
void show_utf8_on_console() {}

}  // namespace platform
