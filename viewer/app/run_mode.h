#pragma once
// What a live run and a replay do apart. The rest is the viewer's core (viewer_app.h), the
// same for both: the reading and web threads, the hub, the pacer, the page, the one path of
// the frames, the shutdown and the closing lines.

#include <string>

#include "viewer/frames/frame_source.h"
#include "viewer/run/frame_pacer.h"
#include "viewer/web/broadcast/frame_hub.h"
#include "viewer/web/protocol/page_protocol.h"

namespace viewer {

class RunMode {
 public:
  // Where the frames come from; it tells the core of them (FrameSource::Events).
  virtual FrameSource& source() = 0;
  // Before the shutdown watches and the page is served: 0, or the exit status once it has
  // said why the run cannot begin.
  virtual int prepare() = 0;
  // Once the page is served (if it is): the first pace set and shown, the frames on their way.
  virtual void start() = 0;
  // Each frame read, before the pacer takes it, and each frame shown, once the pages have it.
  virtual void frame_read() {}
  virtual void frame_shown(const SharedFrame& /*frame*/) {}
  // The source's end and failure (FrameSource::Events), as they come.
  virtual void frames_ended() = 0;
  virtual void frames_failed(const std::string& reason) = 0;
  // After the reading thread has stopped: what is left to finish.
  virtual void finish() = 0;
  // Where the closing line says the frames were read: "from the server".
  virtual const char* read_from() const = 0;

 protected:
  RunMode() = default;
  ~RunMode() = default;
  RunMode(const RunMode&) = delete;
  RunMode& operator=(const RunMode&) = delete;
};

// Tells the pages the pacer's pace: at the start, once a mode has set it, and on each change.
inline void show_pace(FrameHub& hub, const FramePacer& pacer) {
  hub.set_in_order(pacer.in_order(), pacer.paced());
  hub.set_run_held(pacer.pace().paused);
  hub.set_pace_message(pace_message(pacer.pace(), pacer.frames_received()));
}

}  // namespace viewer
