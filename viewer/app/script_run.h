#pragma once
// The script actions of the command line (--snapshot, --send, --spot, --end, --frames,
// --record): the commands go out one at a time after the first frame, "end" last, once all
// else is done; then the viewer exits. PNG encoding and the recording's writes run on a
// thread of their own, off the thread that reads the server.

#include <boost/asio/io_context.hpp>
#include <boost/asio/thread_pool.hpp>
#include <cstdint>
#include <string>

#include "viewer/app/options.h"
#include "viewer/app/shutdown.h"
#include "viewer/files/npy_recorder.h"
#include "viewer/files/output_file.h"
#include "viewer/run/command_pacer.h"
#include "viewer/run/server_link.h"

namespace viewer {

class ScriptRun {
 public:
  ScriptRun(boost::asio::io_context& io, const ViewerOptions& options, ServerLink& link, CommandPacer& commands,
            Shutdown& shutdown);

  // Before connecting: the files the script writes can be written. False, after saying why, if not.
  bool prepare();
  // Every frame shown: a snapshot or the recording may take it.
  void frame_shown(const SharedFrame& frame);
  // The next step once the one before is done: a command, then "end", then the exit.
  void advance();
  // After the I/O loop: the file writer finished, and a recording cut short made to load
  // and put in place (one without a frame is dropped: a file at its path stays as it was).
  void finish();

 private:
  void record(const SharedFrame& frame);
  void frame_recorded(const std::string& error);
  void snapshot_written(const std::string& error, std::uint64_t frame_number);
  bool goals_met() const;

  boost::asio::io_context& io_;
  const ViewerOptions& options_;
  ServerLink& link_;
  CommandPacer& commands_;
  Shutdown& shutdown_;
  OutputFile snapshot_file_;            // used on file_writer_ only, once opened
  NpyRecorder recorder_;                // likewise
  std::uint64_t frames_to_record_ = 0;  // not handed to the writer yet
  std::uint64_t recordings_pending_ = 0;
  std::uint64_t last_shown_ = 0;
  std::size_t next_command_ = 0;
  bool snapshot_started_ = false;
  bool snapshot_written_ = false;
  bool recording_done_ = false;
  bool recording_failed_ = false;  // said once; the frames still on their way are not written
  // Last, so that it is stopped before what its work uses goes.
  boost::asio::thread_pool file_writer_{1};
};

}  // namespace viewer
