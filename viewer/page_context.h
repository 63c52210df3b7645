#pragma once
// What every HTTP and WebSocket session of the page reaches: the shared frames and state,
// the one way to the server's commands, the run's pace and who may come in.

#include "viewer/command_pacer.h"
#include "viewer/frame_hub.h"
#include "viewer/page_access.h"
#include "viewer/time_control.h"

namespace viewer {

struct PageContext {
  FrameHub& hub;
  CommandPacer& pacer;
  TimeControl& time;
  const AccessTokens& access;
};

}  // namespace viewer
