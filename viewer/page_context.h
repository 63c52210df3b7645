#pragma once
// What every HTTP and WebSocket session of the page reaches: the shared frames and state,
// and the one way to the server's commands.

#include "viewer/command_pacer.h"
#include "viewer/frame_hub.h"

namespace viewer {

struct PageContext {
  FrameHub& hub;
  CommandPacer& pacer;
};

}  // namespace viewer
