#pragma once
// How heatplate-view speaks on its console: lines for the user on standard output, and
// complaints on standard error, each saying which program it comes from.

#include <string>
#include <string_view>

namespace viewer {

inline constexpr std::string_view PROGRAM_NAME = "heatplate-view";

// A line on standard output, flushed: scripts and tests wait for some of them.
void say(std::string_view line);
// "heatplate-view: LINE" on standard error.
void complain(std::string_view line);
// The line complain() writes, for a log that writes it later.
std::string complaint(std::string_view line);

}  // namespace viewer
