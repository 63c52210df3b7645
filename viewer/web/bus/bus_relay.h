#pragma once
// A relay viewer (--relay): the page and its tabs served, with tokens of its own, from a run
// that another viewer publishes on NATS (bus_publisher.h), not from a server. What comes on the
// bus is handed to the relay's own hub as the reading thread hands a server's frames to it: each
// frame read back from the shared copy published (inflated, and numbered in the order it came), each
// standing message as it was made. The tabs then ask as tabs of any viewer do (one frame at a
// time, the newest wins, their caps), and a frame that came deflated is sent to them as it came,
// not deflated again (frame_pool.h).
//
// A relay that joins, or finds the bus again, says hello, and the publisher tells it the standing
// messages at once; until a run is heard from, its page says it is waiting for the run. A steering
// page's message goes to the publisher as a NATS request, and its answers (the notices a local
// page would be given) come back on this relay's reply subject, to the page that sent it. A relay
// whose NATS credentials do not let it publish on the steering subject cannot steer: its pages
// are told so, and one that no answer comes for is told that too.

#include <atomic>
#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "viewer/frames/frame_pool.h"
#include "viewer/web/broadcast/frame_hub.h"
#include "viewer/web/bus/bus_messages.h"
#include "viewer/web/bus/nats_link.h"
#include "viewer/web/transport/run_steering.h"

namespace viewer {

// How long a steering message waits for its first answer before its page is told none came.
inline constexpr std::chrono::seconds STEERING_ANSWER_WAIT{5};

class BusRelay : public RunSteering, NatsLink::Events {
 public:
  // `io`: the relay's reading thread, where everything of it runs but the library's callbacks.
  BusRelay(boost::asio::io_context& io, FrameHub& hub, NatsSettings settings, const std::string& run);
  BusRelay(const BusRelay&) = delete;
  BusRelay& operator=(const BusRelay&) = delete;
  ~BusRelay() override = default;

  // Connects, in the background until the bus is there. Empty, or why it cannot even try.
  std::string start();
  // Leaves the bus; nothing it received is handed on after it.
  void stop();

  // From the page's sessions.
  void steer(const PageRequest& request, std::string_view text, SteeringAnswer answer) override;
  void ask_history(const AskHistory& cell, const std::weak_ptr<const void>& asker, SteeringAnswer answer) override;

  std::uint64_t frames_relayed() const { return frames_relayed_; }

 private:
  struct Asked {
    std::string subject;  // what it was asked on
    SteeringAnswer answer;
    std::chrono::steady_clock::time_point since;
    bool answered = false;
  };

  // On the reading thread.
  void take_frame(const NatsMessage& message);
  void take_standing(const NatsMessage& message);
  void take_answer(const NatsMessage& message);
  void ask_publisher(const std::string& subject, std::string text, SteeringAnswer answer);
  void refuse_asks(const std::string& subject, const std::string& why);
  void check_asks();
  void say_hello();

  void bus_up(bool again) override;
  void bus_not_yet(const std::string& why) override;
  void bus_down() override;
  void bus_error(const std::string& what, bool not_permitted) override;

  boost::asio::io_context& io_;
  FrameHub& hub_;
  const NatsSettings settings_;
  const BusSubjects subjects_;
  const std::string where_;        // the bus and the run, as the lines it says name them
  const std::string reply_inbox_;  // this relay's, for the answers to its steering
  std::shared_ptr<FramePool> pool_;
  std::unique_ptr<NatsLink> link_;

  std::atomic<int> frames_waiting_{0};  // posted to the reading thread, not yet taken

  // The reading thread's.
  std::uint64_t frames_relayed_ = 0;
  bool run_heard_ = false;
  std::uint64_t next_ask_ = 0;
  std::map<std::uint64_t, Asked> asked_;  // steering messages sent, by the number in their reply subject
  boost::asio::steady_timer ask_clock_;
};

}  // namespace viewer
