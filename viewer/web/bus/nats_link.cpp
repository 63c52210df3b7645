#include "viewer/web/bus/nats_link.h"

#include <nats/nats.h>

#include <climits>
#include <mutex>

namespace viewer {

namespace {

// Reconnecting: for ever, a second or so apart (the library's back-off, each wait a little at
// random so that many relays do not all come back at once).
constexpr std::int64_t RECONNECT_WAIT_MS = 1000;
constexpr std::int64_t RECONNECT_JITTER_MS = 500;
// What the client holds for the bus while it is away: some frames' worth, then it refuses.
constexpr int RECONNECT_BUFFER_BYTES = 4 * 1024 * 1024;

std::string failure(const std::string& what, natsStatus status) { return what + ": " + natsStatus_GetText(status); }

// A connection not made, or that the library has closed for good, is made again after FIRST_NEW_CONNECTION_WAIT,
// and less often while they keep being closed, up to LAST_NEW_CONNECTION_WAIT apart.
constexpr std::chrono::seconds CLOSED_CHECK{1};
// How long a new connection waits for the server to have taken its subscriptions.
constexpr std::chrono::milliseconds SUBSCRIBED_WAIT{2000};
constexpr std::chrono::seconds FIRST_NEW_CONNECTION_WAIT{2};
constexpr std::chrono::seconds LAST_NEW_CONNECTION_WAIT{16};
// How long the last link to go waits for the library's own threads to end.
constexpr std::int64_t LIBRARY_CLOSE_WAIT_MS = 5000;

// The links alive: once the last has gone, the library is closed and its threads awaited, so
// that none of them is still freeing a connection's TLS context while the process exits and
// OpenSSL's own exit handler takes the locks from under it.
std::mutex links_lock;
int links_alive = 0;

}  // namespace

// What one of the library's callbacks reaches. The library may call one after the link has
// gone (the connection's closing is told as a disconnect, on a thread of its own), so it is
// never let go of, and a call that comes after the link's end does nothing; one under way as the
// link ends is waited for.
struct NatsLink::Gate {
  std::mutex lock;
  bool open = true;
  Events* events = nullptr;
  Handler handler;  // a subscription's
  natsSubscription* subscription = nullptr;

  template <class Call>
  void pass(Call&& call) {
    const std::lock_guard<std::mutex> held(lock);
    if (open) call();
  }
  void close() {
    const std::lock_guard<std::mutex> held(lock);
    open = false;
  }
  // Gates closed, kept until the program ends (still reachable then: no leak).
  static void retire(std::unique_ptr<Gate> gate) {
    static std::mutex lock;
    // Never destroyed, not even as the program exits: the library's threads may still call
    // through a gate then (a connection's closing told as a disconnect).
    static auto* const retired = new std::vector<std::unique_ptr<Gate>>;
    const std::lock_guard<std::mutex> held(lock);
    retired->push_back(std::move(gate));
  }
};

namespace {

NatsLink::Gate& gate_of(void* closure) { return *static_cast<NatsLink::Gate*>(closure); }

void on_reconnected(natsConnection*, void* closure) {
  gate_of(closure).pass([&] { gate_of(closure).events->bus_up(true); });
}
void on_disconnected(natsConnection*, void* closure) {
  gate_of(closure).pass([&] { gate_of(closure).events->bus_down(); });
}
void on_error(natsConnection* connection, natsSubscription*, natsStatus status, void* closure) {
  const char* text = nullptr;
  natsConnection_GetLastError(connection, &text);
  const std::string what = text != nullptr && *text != '\0' ? text : natsStatus_GetText(status);
  gate_of(closure).pass([&] { gate_of(closure).events->bus_error(what, status == NATS_NOT_PERMITTED); });
}
void on_message(natsConnection*, natsSubscription*, natsMsg* message, void* closure) {
  auto held = std::make_unique<NatsMessage>(message);
  gate_of(closure).pass([&] { gate_of(closure).handler(std::move(held)); });
}

}  // namespace

NatsMessage::NatsMessage(void* message) {
  auto* received = static_cast<natsMsg*>(message);
  subject_ = natsMsg_GetSubject(received);
  const char* reply = natsMsg_GetReply(received);
  if (reply != nullptr) reply_ = reply;
  if (const char* data = natsMsg_GetData(received); data != nullptr) {
    data_.assign(data, static_cast<std::size_t>(natsMsg_GetDataLength(received)));
  }
  natsMsg_Destroy(received);
}

struct NatsLink::Made {
  natsConnection* connection = nullptr;
  std::vector<std::unique_ptr<Gate>> subscriptions;
};

NatsLink::NatsLink(Events& events) : events_gate_(std::make_unique<Gate>()) {
  events_gate_->events = &events;
  const std::lock_guard<std::mutex> held(links_lock);
  ++links_alive;
}

NatsLink::~NatsLink() {
  {
    const std::lock_guard<std::mutex> held(lock_);
    stopping_ = true;
  }
  wake_.notify_all();
  if (keeper_.joinable()) keeper_.join();
  events_gate_->close();
  if (made_) let_go(*made_);
  Gate::retire(std::move(events_gate_));
  if (options_ != nullptr) natsOptions_Destroy(static_cast<natsOptions*>(options_));
  const std::lock_guard<std::mutex> held(links_lock);
  if (--links_alive == 0) nats_CloseAndWait(LIBRARY_CLOSE_WAIT_MS);
}

// No callback of its reaches its user once this is done.
void NatsLink::let_go(Made& made) {
  for (auto& gate : made.subscriptions) {
    gate->close();
    natsSubscription_Unsubscribe(gate->subscription);
  }
  if (made.connection != nullptr) {
    natsConnection_Close(made.connection);
    natsConnection_Destroy(made.connection);
  }
  for (auto& gate : made.subscriptions) {
    natsSubscription_Destroy(gate->subscription);
    Gate::retire(std::move(gate));
  }
  made = {};
}

void NatsLink::subscribe(std::string subject, Handler handler, int pending) {
  wanted_.push_back({std::move(subject), std::move(handler), pending});
}

std::string NatsLink::start(const NatsSettings& settings) {
  natsOptions* options = nullptr;
  natsStatus status = natsOptions_Create(&options);
  if (status != NATS_OK) return failure("cannot set up a NATS connection", status);
  options_ = options;
  std::vector<const char*> servers;
  for (const std::string& server : settings.address.servers) servers.push_back(server.c_str());
  const BusCredentials& credentials = settings.credentials;
  void* gate = events_gate_.get();
  // Each setting in turn, up to the first the client refuses.
  auto set = [&](natsStatus result, const std::string& what) {
    if (status == NATS_OK && result != NATS_OK) {
      status = result;
      return failure(what, result);
    }
    return std::string{};
  };
  std::string problem = set(natsOptions_SetServers(options, servers.data(), static_cast<int>(servers.size())),
                            "cannot take the NATS servers");
  problem += set(natsOptions_SetName(options, settings.name.c_str()), "cannot name the NATS connection");
  problem += set(natsOptions_SetMaxReconnect(options, -1), "cannot set NATS reconnecting");
  problem += set(natsOptions_SetReconnectWait(options, RECONNECT_WAIT_MS), "cannot set NATS reconnecting");
  problem += set(natsOptions_SetReconnectJitter(options, RECONNECT_JITTER_MS, RECONNECT_JITTER_MS),
                 "cannot set NATS reconnecting");
  problem += set(natsOptions_SetReconnectBufSize(options, RECONNECT_BUFFER_BYTES), "cannot set NATS reconnecting");
  problem += set(natsOptions_SetReconnectedCB(options, on_reconnected, gate), "cannot set NATS reconnecting");
  problem += set(natsOptions_SetDisconnectedCB(options, on_disconnected, gate), "cannot set NATS reconnecting");
  problem += set(natsOptions_SetErrorHandler(options, on_error, gate), "cannot take NATS errors");
  if (settings.address.tls) problem += set(natsOptions_SetSecure(options, true), "cannot set TLS to NATS");
  if (credentials.ca_file) {
    problem += set(natsOptions_LoadCATrustedCertificates(options, credentials.ca_file->c_str()),
                   "cannot read the NATS servers' CA from " + *credentials.ca_file);
  }
  if (credentials.credentials_file) {
    problem += set(natsOptions_SetUserCredentialsFromFiles(options, credentials.credentials_file->c_str(), nullptr),
                   "cannot take NATS credentials from " + *credentials.credentials_file);
  }
  if (credentials.user) {
    problem += set(natsOptions_SetUserInfo(options, credentials.user->c_str(),
                                           credentials.password ? credentials.password->c_str() : ""),
                   "cannot take the NATS user");
  }
  if (!problem.empty()) return problem;
  made_ = std::make_unique<Made>();
  keeper_ = std::thread([this] { keep_connected(); });
  return {};
}

// A new connection and its subscriptions. Why it did not connect, it says, unless it said the
// same the last time.
NatsLink::Made NatsLink::connect() {
  Made made;
  const natsStatus status = natsConnection_Connect(&made.connection, static_cast<natsOptions*>(options_));
  if (status != NATS_OK) {
    natsStatus why = status;
    const char* text = nats_GetLastError(&why);
    std::string said = text != nullptr && *text != '\0' ? text : natsStatus_GetText(status);
    // The library's own place in its sources, "(conn.c:1905): ", is no part of the reason.
    if (const auto place = said.find("): "); said.starts_with('(') && place != std::string::npos) {
      said.erase(0, place + 3);
    }
    if (status == NATS_NO_SERVER) said = "no NATS server answers there";
    if (said != last_said_) {
      last_said_ = said;
      events_gate_->pass([&] { events_gate_->events->bus_not_yet(said); });
    }
    made.connection = nullptr;
    return made;
  }
  last_said_.clear();
  for (const Wanted& wanted : wanted_) {
    auto gate = std::make_unique<Gate>();
    gate->handler = wanted.handler;
    natsStatus result =
        natsConnection_Subscribe(&gate->subscription, made.connection, wanted.subject.c_str(), on_message, gate.get());
    if (result == NATS_OK) result = natsSubscription_SetPendingLimits(gate->subscription, wanted.pending, -1);
    if (gate->subscription != nullptr) made.subscriptions.push_back(std::move(gate));
    // A connection closed meanwhile is made again, subscriptions and all.
    if (result != NATS_OK && result != NATS_CONNECTION_CLOSED) {
      const std::string what = failure("cannot subscribe to " + wanted.subject, result);
      events_gate_->pass([&] { events_gate_->events->bus_error(what, false); });
    }
  }
  // The subscriptions in force at the server before it is said to be up: a relay's hello that
  // the publisher is told to answer once up must not come before its subscription to hellos.
  natsConnection_FlushTimeout(made.connection, SUBSCRIBED_WAIT.count());
  return made;
}

// The keeper's thread: the first connection, and once the library has closed one for good (or
// none could be made) a new one, after a wait that grows while they keep failing.
void NatsLink::keep_connected() {
  const auto stopping = [this] { return stopping_; };
  std::chrono::seconds wait = FIRST_NEW_CONNECTION_WAIT;
  std::unique_lock<std::mutex> held(lock_);
  for (bool first = true; !stopping_; first = false) {
    if (!first) {
      if (wake_.wait_for(held, CLOSED_CHECK, stopping)) break;
      if (made_->connection != nullptr && !natsConnection_IsClosed(made_->connection)) {
        if (natsConnection_Status(made_->connection) == NATS_CONN_STATUS_CONNECTED) wait = FIRST_NEW_CONNECTION_WAIT;
        continue;
      }
      if (wake_.wait_for(held, wait, stopping)) break;
      wait = std::min(wait * 2, LAST_NEW_CONNECTION_WAIT);
    }
    held.unlock();
    Made made = connect();
    const bool up = made.connection != nullptr;
    held.lock();
    std::swap(made, *made_);
    held.unlock();
    let_go(made);  // the closed one
    // Said up only once it is the one published on: what the owner sends the moment it is told
    // (a relay's hello, the publisher's standing messages) would otherwise find no connection
    // and be lost, and a relay wait for the run's state until it next changed.
    if (up) events_gate_->pass([&] { events_gate_->events->bus_up(false); });
    held.lock();
  }
}

bool NatsLink::publish(const std::string& subject, std::span<const std::uint8_t> bytes, const std::string& reply) {
  const std::lock_guard<std::mutex> held(lock_);
  natsConnection* connection = made_ ? made_->connection : nullptr;
  if (connection == nullptr || bytes.size() > static_cast<std::size_t>(INT_MAX)) return false;
  const int length = static_cast<int>(bytes.size());
  const natsStatus status =
      reply.empty() ? natsConnection_Publish(connection, subject.c_str(), bytes.data(), length)
                    : natsConnection_PublishRequest(connection, subject.c_str(), reply.c_str(), bytes.data(), length);
  return status == NATS_OK;
}

bool NatsLink::publish(const std::string& subject, std::string_view text, const std::string& reply) {
  return publish(subject, {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()}, reply);
}

std::string NatsLink::new_inbox() {
  natsInbox* inbox = nullptr;
  if (natsInbox_Create(&inbox) != NATS_OK) return "_INBOX.heatplate";
  std::string subject(inbox);
  natsInbox_Destroy(inbox);
  return subject;
}

bool NatsLink::connected() {
  const std::lock_guard<std::mutex> held(lock_);
  return made_ && made_->connection != nullptr &&
         natsConnection_Status(made_->connection) == NATS_CONN_STATUS_CONNECTED;
}

bool NatsLink::flush(std::chrono::milliseconds limit) {
  const std::lock_guard<std::mutex> held(lock_);
  natsConnection* connection = made_ ? made_->connection : nullptr;
  return connection != nullptr && natsConnection_FlushTimeout(connection, limit.count()) == NATS_OK;
}

}  // namespace viewer
