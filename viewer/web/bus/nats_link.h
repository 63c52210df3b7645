#pragma once
// One connection to NATS through its C client (nats.h), as the publisher and the relay use it:
// connecting in the background and again whenever it is lost, with the library's own back-off,
// so that a bus not up yet, gone or refusing costs its user nothing but a line said once;
// publishing, which never waits on the network (the client buffers, and refuses past its
// buffer); and subscribing, each message handed to a callback on the library's own thread.
//
// A thread of the link's own makes the first connection, so that starting waits on nothing.
// Until one is made, and again where the library gives up on one (a server that refuses the
// credentials twice in a row is dropped, and then the connection closed), it makes a new one a
// few seconds later, less often as the failures go on, with the same subscriptions: a relay
// whose credentials are put right on the server joins without being restarted.
//
// What the connection's user is told (Events) comes on the library's threads too: a user posts
// it on to its own thread.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "viewer/web/bus/bus_address.h"

namespace viewer {

// What a connection to NATS is made with: where, and the credentials, which come from a file or
// the environment, never from the command line (bus_address.h).
struct NatsSettings {
  BusAddress address;
  std::string name;  // the connection's name, as the server's monitoring shows it
  BusCredentials credentials;
};

// A message received: its subject, the subject to answer on (empty for none) and its bytes,
// copied out of the library's message, which is let go at once: a message may wait for the
// reading thread past the library's close (in a handler the reading thread never ran), and a
// frame is some 15 kB a display interval.
class NatsMessage {
 public:
  // `message`: a natsMsg, destroyed here.
  explicit NatsMessage(void* message);
  NatsMessage(const NatsMessage&) = delete;
  NatsMessage& operator=(const NatsMessage&) = delete;
  std::string_view subject() const { return subject_; }
  std::string_view reply() const { return reply_; }
  std::span<const std::uint8_t> bytes() const {
    return {reinterpret_cast<const std::uint8_t*>(data_.data()), data_.size()};
  }
  std::string_view text() const { return data_; }

 private:
  std::string subject_;
  std::string reply_;
  std::string data_;
};

class NatsLink {
 public:
  // Each on one of the library's threads.
  class Events {
   public:
    // Connected (`again`: after the connection was lost).
    virtual void bus_up(bool again) = 0;
    // A try did not connect, for the reason given (no server there, credentials refused): the
    // link tries on in the background. Told once for each reason in a row.
    virtual void bus_not_yet(const std::string& why) = 0;
    virtual void bus_down() = 0;
    // Something NATS refused or could not do, as its client words it (a permission, a slow
    // subscriber), with its status's name.
    virtual void bus_error(const std::string& what, bool not_permitted) = 0;

   protected:
    ~Events() = default;
  };
  using Handler = std::function<void(std::unique_ptr<NatsMessage>)>;

  explicit NatsLink(Events& events);
  struct Gate;
  NatsLink(const NatsLink&) = delete;
  NatsLink& operator=(const NatsLink&) = delete;
  // Closes the connection; no callback runs once it has returned.
  ~NatsLink();

  // Every message on `subject` (which may end in a wildcard) to `handler`, on a thread of the
  // library's; at most `pending` messages wait for it, the later ones dropped (NATS says so as a
  // slow consumer). Given before start(), and made on each connection.
  void subscribe(std::string subject, Handler handler, int pending);
  // Starts connecting, in the background until it succeeds: empty, or why it cannot even try
  // (a credentials file that cannot be read, say).
  std::string start(const NatsSettings& settings);
  // Queues `bytes` for `subject`, with `reply` as the subject to answer on (empty for none).
  // False when the client refused it (its buffer is full while the bus is away, or the
  // connection is closed): the message is lost, as a frame a slow tab skips.
  bool publish(const std::string& subject, std::span<const std::uint8_t> bytes, const std::string& reply = {});
  bool publish(const std::string& subject, std::string_view text, const std::string& reply = {});
  // A subject no other connection answers on, for the replies to this one.
  static std::string new_inbox();
  // Whether it is connected now (not while it reconnects).
  bool connected();
  // Blocks until what was published has gone to the server, for at most `limit`.
  bool flush(std::chrono::milliseconds limit);

 private:
  struct Wanted {
    std::string subject;
    Handler handler;
    int pending;
  };
  struct Made;  // a connection and its subscriptions
  Made connect();
  void keep_connected();
  static void let_go(Made& made);

  std::unique_ptr<Gate> events_gate_;
  std::vector<Wanted> wanted_;
  void* options_ = nullptr;  // natsOptions, each connection's
  std::mutex lock_;
  std::condition_variable wake_;
  std::unique_ptr<Made> made_;  // the lock's
  std::string last_said_;       // the keeper's: the reason last told for not connecting
  bool stopping_ = false;       // the lock's
  std::thread keeper_;
};

}  // namespace viewer
