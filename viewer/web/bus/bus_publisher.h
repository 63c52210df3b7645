#pragma once
// The run put on NATS (--publish) by the viewer that reads the server or replays a recording,
// for the relay viewers (bus_relay.h) to serve from. To the hub it is one more tab: it asks for
// each shared copy as a tab that takes deflated frames does (frame_chooser.h), so that it is sent
// the very shared copies the tabs are, deflated once for all of them, at most a display's rate, and
// it is told each standing message (state, pace, recording) as a tab is.
//
// It never waits on the bus: what it is handed goes into a bounded outbox (bus_outbox.h), and
// one thread of its own publishes from there, so that NATS slow or gone costs the reading thread
// and the local tabs nothing. A relay that (re)joins says hello, and is told the standing messages
// again; so is the bus when it is found again. A steering page's message that a relay forwards is
// carried out by the run's own steering and answered on the request's reply subject, as a local
// page's would be.

#include <atomic>
#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/strand.hpp>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "viewer/web/broadcast/frame_hub.h"
#include "viewer/web/bus/bus_messages.h"
#include "viewer/web/bus/bus_outbox.h"
#include "viewer/web/bus/nats_link.h"
#include "viewer/web/transport/run_steering.h"

namespace viewer {

class BusPublisher : public HubSubscriber, NatsLink::Events, public std::enable_shared_from_this<BusPublisher> {
 public:
  // `web`: the web threads, where it asks the hub for frames; `run`: the run's name on the bus.
  BusPublisher(FrameHub& hub, const boost::asio::any_io_executor& web, RunSteering& steering, NatsSettings settings,
               const std::string& run);
  BusPublisher(const BusPublisher&) = delete;
  BusPublisher& operator=(const BusPublisher&) = delete;
  // Its owner stops it first.
  ~BusPublisher() override = default;

  // Connects (in the background until the bus is there) and joins the hub. Empty, or why not.
  std::string start();
  // Publishes what waits, for at most a moment, and leaves the bus.
  void stop();

  void frame_given(FrameToSend frame) override;
  void deliver_standing(const std::shared_ptr<const std::string>& message) override;
  void shut() override {}  // the last standing messages still go out, until stop()

  std::uint64_t frames_published() const { return frames_published_.load(); }

 private:
  void ask_for_frames();
  void queue_frame(FrameToSend frame);
  void publish_all();
  void say_standing_again();
  void take_steering(std::unique_ptr<NatsMessage> message);
  void take_history_ask(std::unique_ptr<NatsMessage> message);
  SteeringAnswer answer_on(std::string reply);
  std::weak_ptr<const void> asker_for(const std::string& reply);

  void bus_up(bool again) override;
  void bus_not_yet(const std::string& why) override;
  void bus_down() override;
  void bus_error(const std::string& what, bool not_permitted) override;

  FrameHub& hub_;
  boost::asio::strand<boost::asio::any_io_executor> strand_;  // where it asks for frames and takes them
  RunSteering& steering_;
  const NatsSettings settings_;
  const BusSubjects subjects_;
  const std::string where_;  // the bus and the run, as the lines it says name them
  BusOutbox outbox_;
  std::unique_ptr<NatsLink> link_;
  std::thread publishing_;

  std::mutex standing_lock_;
  std::map<std::string, std::shared_ptr<const std::string>> standing_;  // the newest of each subject

  // Who asks for histories over the bus: a relay, for all its pages, by its reply subjects'
  // prefix; the library's thread's.
  std::map<std::string, std::shared_ptr<const int>> history_askers_;

  std::uint64_t last_frame_ = 0;  // the strand's: the number of the last frame given
  std::atomic<std::uint64_t> frames_published_{0};
  std::atomic<bool> ever_up_{false};
};

}  // namespace viewer
