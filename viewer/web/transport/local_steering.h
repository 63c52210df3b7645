#pragma once
// The run steered where it is held: a spot or "end" goes to the command pacer, which answers
// "... queued (COMMAND)" when it takes it and "... sent (COMMAND)" once it has been written to
// the server, or why it was refused or never went out; a pace change goes to the frame pacer.
// Both are the reading thread's, and a request reaches them only through a post there. A
// recording replayed has no server: a spot or "end" is refused, and it may be moved in time and
// asked for a cell's history, read on its own thread, which a live run may not.

#include <boost/asio/any_io_executor.hpp>

#include "viewer/files/recording_source.h"
#include "viewer/run/command_pacer.h"
#include "viewer/run/frame_pacer.h"
#include "viewer/web/transport/run_steering.h"

namespace viewer {

class LocalSteering : public RunSteering {
 public:
  // `reading`: the reading thread's executor; `recording`: none for a server's run.
  LocalSteering(boost::asio::any_io_executor reading, CommandPacer& command_pacer, FramePacer& frame_pacer,
                RecordingSource* recording)
      : reading_(std::move(reading)), command_pacer_(command_pacer), frame_pacer_(frame_pacer), recording_(recording) {}

  void steer(const PageRequest& request, std::string_view text, SteeringAnswer answer) override;
  void ask_history(const AskHistory& cell, const std::weak_ptr<const void>& asker, SteeringAnswer answer) override;

 private:
  void change_pace(const ChangePace& change, SteeringAnswer answer);
  void take_command(std::string command, std::string what, SteeringAnswer answer);

  boost::asio::any_io_executor reading_;
  CommandPacer& command_pacer_;
  FramePacer& frame_pacer_;
  RecordingSource* recording_;
};

}  // namespace viewer
