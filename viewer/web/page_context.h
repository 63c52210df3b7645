#pragma once
// What every HTTP and WebSocket session of the page reaches: the shared frames and state,
// the one way to the server's commands, the run's pace and who may come in.

#include "viewer/server/command_pacer.h"
#include "viewer/server/frame_pacer.h"
#include "viewer/web/frame_hub.h"
#include "viewer/web/page_access.h"

namespace viewer {

struct PageContext {
  FrameHub& hub;
  CommandPacer& command_pacer;
  FramePacer& frame_pacer;
  const AccessTokens& access;
};

}  // namespace viewer
