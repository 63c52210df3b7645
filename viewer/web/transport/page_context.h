#pragma once
// What every HTTP and WebSocket session of the page reaches: the shared frames and state,
// the one way to steer the run (its commands and pace), who may come in and, when a
// recording is replayed instead of a server's run, the recording.

#include <boost/asio/any_io_executor.hpp>
#include <string>

#include "viewer/files/recording_source.h"
#include "viewer/web/access/page_access.h"
#include "viewer/web/broadcast/frame_hub.h"
#include "viewer/web/transport/run_steering.h"

namespace viewer {

struct PageContext {
  FrameHub& hub;
  // The reading thread's: a recording is its, and a session reaches it only through a post there.
  boost::asio::any_io_executor reading;
  RunSteering& steering;
  const AccessTokens& access;
  RecordingSource* recording = nullptr;  // none: a server's run, live
  // The Content-Security-Policy of every answer: who may frame the page (frame_ancestors.h).
  std::string security_policy;
};

}  // namespace viewer
