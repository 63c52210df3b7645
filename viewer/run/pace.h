#pragma once
// The run's pace as the user sets it, and the rates it is measured against: what the frame
// pacer keeps, the page's protocol speaks of and the pages are sent at.

#include <cstdint>

namespace viewer {

inline constexpr std::uint32_t PACE_MAX = 1'000'000;  // iterations per second
// The redraws a second of the display a page draws on: the most frames a page shows a second
// unless it asks for more with a cap.
inline constexpr std::uint32_t DISPLAY_RATE = 60;

struct Pace {
  std::uint32_t per_second = 0;  // 0: full speed
  bool paused = false;
};

}  // namespace viewer
