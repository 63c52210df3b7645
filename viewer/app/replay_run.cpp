/*
 * Plays a recording to the pages, or draws one frame of it as a PNG. For a replay, prepare opens
 * the file, then start tells the hub what is shown and sets the pacer before the source runs; a
 * later read failure ends the viewer with status 1. The snapshot path uses neither hub nor pacer:
 * it reads its frame directly and returns an exit status.
 */
#include "viewer/app/replay_run.h"

#include <memory>

#include "viewer/console/program_output.h"
#include "viewer/files/npy_reader.h"
#include "viewer/files/output_file.h"
#include "viewer/picture/png_writer.h"
#include "viewer/web/protocol/page_protocol.h"

namespace viewer {

ReplayRun::ReplayRun(boost::asio::io_context& io, const ViewerOptions& options, FrameSource::Events& frames,
                     FrameHub& hub, FramePacer& frame_pacer, Shutdown& shutdown)
    : options_(options), hub_(hub), frame_pacer_(frame_pacer), shutdown_(shutdown), recording_(io, frames) {}

int ReplayRun::prepare() {
  if (const std::string error = recording_.open(*options_.replay); !error.empty()) {
    complain(error);
    return EXIT_BAD_ARGUMENTS;
  }
  return 0;
}

void ReplayRun::start() {
  const std::string name = utf8_of(options_.replay->filename());
  const std::string frames = std::to_string(recording_.frames());
  hub_.set_recording_message(recording_message(recording_.frames(), name));
  hub_.set_state(ServerState::replaying, name + ": " + frames + " frames recorded; no server, no steering");
  // It opens on its first frame, held there: the page plays it on.
  frame_pacer_.set_speed(options_.pace_given() ? options_.pace : REPLAY_PACE);
  frame_pacer_.pause();
  show_pace(hub_, frame_pacer_);
  recording_.start();
  frame_pacer_.seek(1);
  say("Replaying " + utf8_of(*options_.replay) + ": " + frames + " frames of 500 x 500.");
}

void ReplayRun::frames_failed(const std::string& reason) {
  if (shutdown_.under_way()) return;
  complain(reason);
  // The pages are given the reason before begin shuts the hub; the other way round it could come
  // too late to reach them.
  hub_.set_state(ServerState::ended, "The recording could not be read on: " + reason + ".");
  shutdown_.begin(1);
}

int write_replay_snapshot(const ViewerOptions& options) {
  NpyReader reader;
  if (const std::string error = reader.open(*options.replay); !error.empty()) {
    complain(error);
    return EXIT_BAD_ARGUMENTS;
  }
  // snapshot_after is also the zero-based index of the frame drawn: in a recording of 5, 4 draws
  // the fifth and 5 is refused. An empty recording is refused whatever the value.
  if (options.snapshot_after >= reader.frames()) {
    complain("--after " + std::to_string(options.snapshot_after) + " asks for frame " +
             std::to_string(options.snapshot_after + 1) + " of " + utf8_of(*options.replay) + ", which has " +
             std::to_string(reader.frames()));
    return EXIT_BAD_ARGUMENTS;
  }
  OutputFile file;
  if (const std::string error = file.open(*options.snapshot, "the snapshot"); !error.empty()) {
    complain(error);
    return 1;
  }
  auto frame = std::make_unique<FrameBlock>();
  // One error runs through reading, encoding and keeping: each step goes ahead only while it is
  // empty, so keep is reached only with the whole picture written.
  std::string error = reader.read_frame(options.snapshot_after, frame->bytes);
  if (error.empty()) {
    error = write_frame_png(file.stream(), frame->bytes, options.snapshot_view);
    if (!error.empty()) error = "cannot write the snapshot to " + utf8_of(*options.snapshot) + ": " + error;
  }
  if (error.empty()) error = file.keep();
  if (!error.empty()) {
    complain(error);
    return 1;
  }
  say("Wrote frame " + std::to_string(options.snapshot_after + 1) + " of " + utf8_of(*options.replay) + " to " +
      utf8_of(*options.snapshot) + ".");
  return 0;
}

}  // namespace viewer
