#pragma once
// The viewer as a whole: the server link, the page's listener and the script actions, all
// on one I/O thread, and the order in which they start and stop.

#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/thread_pool.hpp>
#include <memory>
#include <optional>
#include <string>

#include "platform/stop_requests.h"
#include "viewer/app/options.h"
#include "viewer/files/npy_recorder.h"
#include "viewer/server/command_pacer.h"
#include "viewer/server/server_link.h"
#include "viewer/server/time_control.h"
#include "viewer/web/frame_hub.h"
#include "viewer/web/listener.h"
#include "viewer/web/page_context.h"

namespace viewer {

class ViewerApp {
 public:
  explicit ViewerApp(ViewerOptions options);
  int run();

 private:
  bool serve_page();
  void on_connected();
  void on_first_frame();
  void on_frame_read(const SharedFrame& frame);
  void on_frame_shown(const SharedFrame& frame);
  void on_pace_changed();
  void record(const SharedFrame& frame);
  void on_frame_recorded(const std::string& error);
  void on_closed(bool clean, const std::string& reason);
  void on_stall_changed(bool stalled);
  void show_running();
  void on_command_sent(const std::string& command, const boost::system::error_code& error);
  void on_snapshot_written(const std::string& error, std::uint64_t frame_number);
  void advance_script();
  bool script_goals_met() const;
  void on_stop_asked();
  void shut_down(int exit_code);

  ViewerOptions options_;
  boost::asio::io_context io_;
  boost::asio::thread_pool file_writer_{1};  // PNG encoding stays off the reading thread
  ServerLink link_;
  FrameHub hub_;
  CommandPacer pacer_;
  TimeControl time_;
  AccessTokens access_;  // set before the page is served
  PageContext context_{hub_, pacer_, time_, access_};
  NpyRecorder recorder_;                // used on file_writer_ only, once opened
  std::uint64_t frames_to_record_ = 0;  // not handed to the writer yet
  std::uint64_t recordings_pending_ = 0;
  std::uint64_t last_shown_ = 0;
  std::shared_ptr<Listener> listener_;
  std::optional<platform::StopRequests> stop_requests_;  // while the viewer runs
  boost::asio::steady_timer stop_timer_;
  boost::asio::steady_timer first_frame_timer_;  // from the TCP connect until the first frame
  std::size_t next_command_ = 0;
  bool snapshot_started_ = false;
  bool snapshot_written_ = false;
  bool recording_done_ = false;
  bool end_written_ = false;
  bool ever_connected_ = false;  // TCP only: frames show that the server serves this viewer
  bool first_frame_seen_ = false;
  ServerState stalled_from_ = ServerState::running;  // the state a stall interrupted
  bool stopping_on_request_ = false;
  bool shutting_down_ = false;
  int exit_code_ = 0;
};

}  // namespace viewer
