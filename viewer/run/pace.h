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

// Whether pages get every shown frame in order rather than the newest: at a pace a display can
// show, and for steps.
constexpr bool shown_in_order(const Pace& pace) {
  return pace.paused || (pace.per_second != 0 && pace.per_second <= DISPLAY_RATE);
}
// Whether the frames shown are the ones the user's pace chose (any set pace, and steps), each
// worth having, rather than the newest at full speed: a tab that can take more than a display
// (a script) is then given them in order, even where the display tabs skip.
constexpr bool shown_paced(const Pace& pace) { return pace.paused || pace.per_second != 0; }

}  // namespace viewer
