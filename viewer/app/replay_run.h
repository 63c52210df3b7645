#pragma once
// A recording replayed in a server's place (--replay): it opens on its first frame, held
// there, and the page plays it on; shown to its end it waits there, paused, as a video does.
// With --snapshot a frame of it is drawn instead, and no page is served.

#include <boost/asio/io_context.hpp>
#include <string>

#include "viewer/app/options.h"
#include "viewer/app/run_mode.h"
#include "viewer/app/shutdown.h"
#include "viewer/files/recording_source.h"
#include "viewer/run/frame_pacer.h"
#include "viewer/web/broadcast/frame_hub.h"

namespace viewer {

class ReplayRun final : public RunMode {
 public:
  // `frame_pacer` and `shutdown` are only kept here, and used once the replay starts.
  ReplayRun(boost::asio::io_context& io, const ViewerOptions& options, FrameSource::Events& frames, FrameHub& hub,
            FramePacer& frame_pacer, Shutdown& shutdown);

  RecordingSource& recording() { return recording_; }

  FrameSource& source() override { return recording_; }
  int prepare() override;
  void start() override;
  void frames_ended() override { frame_pacer_.pause(); }
  void frames_failed(const std::string& reason) override;
  void finish() override { recording_.stop(); }
  const char* read_from() const override { return "of the recording"; }

 private:
  const ViewerOptions& options_;
  FrameHub& hub_;
  FramePacer& frame_pacer_;
  Shutdown& shutdown_;
  RecordingSource recording_;
};

// --replay with --snapshot: one frame of the recording written as a PNG. The exit status.
int write_replay_snapshot(const ViewerOptions& options);

}  // namespace viewer
