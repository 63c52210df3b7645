#pragma once
// What a viewer's rate-limited log (viewer/web/transport/rate_limited_log.h) said of one kind of error.

#include <regex>
#include <string>

namespace viewer_test {

// The lines of the viewer's rate-limited log that start with `start`, and the events they
// stand for together: each line one, and "(and N more like it ...)" N more.
struct Reported {
  int lines = 0;
  long events = 0;
};

inline Reported reported(const std::string& output, const std::string& start) {
  // What the line says may have brackets of its own ("wrong version number (SSL routines)").
  const std::regex line(start + R"((?:[^\n(]|\((?!and ))*?( \(and ([\d,]+) more like it in the last \d+ s\))?\n)");
  Reported found;
  for (auto it = std::sregex_iterator(output.begin(), output.end(), line); it != std::sregex_iterator(); ++it) {
    ++found.lines;
    std::string more = (*it)[2];
    std::erase(more, ',');
    found.events += 1 + (more.empty() ? 0 : std::stol(more));
  }
  return found;
}

}  // namespace viewer_test
