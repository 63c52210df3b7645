/*
 * Carries messages between the viewer and a NATS server, and turns the client library's C
 * callbacks into calls on an Events object and on subscription handlers. The order of use is
 * start, then subscribe and publish: both fail while no connection is held. Callbacks come on the
 * library's own threads and get a raw Gate pointer as their closure, so a Gate is the one thing
 * they share with the link. The destructor shuts the gates first, then takes down the connection,
 * and hands the gates over to be kept rather than freeing them.
 */
#include "viewer/web/nats_link.h"

#include <nats/nats.h>

#include <climits>
#include <mutex>

namespace viewer {

namespace {

// Reconnecting: for ever, a second or so apart (the library's back-off, each wait a little at
// random so that many relays do not all come back at once).
constexpr std::int64_t RECONNECT_WAIT_MS = 1000;
// Added on top of the wait: with 1000 and 500, a wait comes to between 1000 and 1500 ms.
constexpr std::int64_t RECONNECT_JITTER_MS = 500;
// What the client holds for the bus while it is away: some frames' worth, then it refuses.
constexpr int RECONNECT_BUFFER_BYTES = 4 * 1024 * 1024;

std::string failure(const std::string& what, natsStatus status) { return what + ": " + natsStatus_GetText(status); }

natsConnection* as_connection(void* connection) { return static_cast<natsConnection*>(connection); }

}  // namespace

// What one of the library's callbacks reaches. The library may call one after the link has
// gone (the connection's closing is told as a disconnect, on a thread of its own), so it is let
// go of only when the program ends, and a call that comes after the link's end does nothing; one
// under way as the link ends is waited for.
struct NatsLink::Gate {
  std::mutex lock;
  bool open = true;
  // Borrowed, not owned: the object must outlive the link, and is no longer reached once the gate
  // is closed.
  Events* events = nullptr;
  Handler handler;  // a subscription's
  natsSubscription* subscription = nullptr;

  // The call runs with the lock held, so calls through one gate never overlap and close() returns
  // only when a running one has ended. The mutex is not recursive: a call that destroyed the link
  // from inside this gate would wait for itself.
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
    // The list is shared by all links, which may end on different threads, hence a lock of its
    // own.
    static std::mutex lock;
    static std::vector<std::unique_ptr<Gate>> retired;
    const std::lock_guard<std::mutex> held(lock);
    retired.push_back(std::move(gate));
  }
};

namespace {

NatsLink::Gate& gate_of(void* closure) { return *static_cast<NatsLink::Gate*>(closure); }

// The flag passed to bus_up tells a first connection (false) from one regained after a loss
// (true).
void on_connected(natsConnection*, void* closure) {
  gate_of(closure).pass([&] { gate_of(closure).events->bus_up(false); });
}
void on_reconnected(natsConnection*, void* closure) {
  gate_of(closure).pass([&] { gate_of(closure).events->bus_up(true); });
}
void on_disconnected(natsConnection*, void* closure) {
  gate_of(closure).pass([&] { gate_of(closure).events->bus_down(); });
}
void on_error(natsConnection* connection, natsSubscription*, natsStatus status, void* closure) {
  // The text is read and copied before the gate's lock is taken. If the connection has no text of
  // its own, the status's general description stands in for it.
  const char* text = nullptr;
  natsConnection_GetLastError(connection, &text);
  const std::string what = text != nullptr && *text != '\0' ? text : natsStatus_GetText(status);
  gate_of(closure).pass([&] { gate_of(closure).events->bus_error(what, status == NATS_NOT_PERMITTED); });
}
void on_message(natsConnection*, natsSubscription*, natsMsg* message, void* closure) {
  // Ownership is taken before the gate is asked: if the gate is closed the handler never runs, and
  // the message is still destroyed as this returns.
  auto held = std::make_unique<NatsMessage>(message);
  gate_of(closure).pass([&] { gate_of(closure).handler(std::move(held)); });
}

}  // namespace

NatsMessage::~NatsMessage() { natsMsg_Destroy(static_cast<natsMsg*>(message_)); }

// The view points into the library's message, so it is good only as long as this NatsMessage
// lives; the same goes for reply, bytes and text.
std::string_view NatsMessage::subject() const { return natsMsg_GetSubject(static_cast<natsMsg*>(message_)); }

std::string_view NatsMessage::reply() const {
  const char* reply = natsMsg_GetReply(static_cast<natsMsg*>(message_));
  return reply == nullptr ? std::string_view{} : std::string_view(reply);
}

// The length comes from the library, not from a closing zero, so a payload with zero bytes in it
// is seen whole.
std::span<const std::uint8_t> NatsMessage::bytes() const {
  auto* message = static_cast<natsMsg*>(message_);
  return {reinterpret_cast<const std::uint8_t*>(natsMsg_GetData(message)),
          static_cast<std::size_t>(natsMsg_GetDataLength(message))};
}

std::string_view NatsMessage::text() const {
  auto* message = static_cast<natsMsg*>(message_);
  return {natsMsg_GetData(message), static_cast<std::size_t>(natsMsg_GetDataLength(message))};
}

NatsLink::NatsLink(Events& events) : events_gate_(std::make_unique<Gate>()) { events_gate_->events = &events; }

NatsLink::~NatsLink() {
  // Closing comes before unsubscribing: it waits for a handler under way and turns away messages
  // already queued, which unsubscribing alone would not do.
  for (auto& gate : subscriptions_) {
    gate->close();
    natsSubscription_Unsubscribe(gate->subscription);
  }
  // Shut before the connection is closed, so that the disconnect which closing brings is not
  // reported as a lost bus.
  events_gate_->close();
  if (auto* connection = as_connection(connection_)) {
    natsConnection_Close(connection);
    natsConnection_Destroy(connection);
  }
  for (auto& gate : subscriptions_) {
    natsSubscription_Destroy(gate->subscription);
    Gate::retire(std::move(gate));
  }
  Gate::retire(std::move(events_gate_));
}

std::string NatsLink::start(const NatsSettings& settings) {
  natsOptions* options = nullptr;
  natsStatus status = natsOptions_Create(&options);
  if (status != NATS_OK) return failure("cannot set up a NATS connection", status);
  // Frees the options on each way out, also after connecting, since the library connects with its
  // own copy of them.
  const std::unique_ptr<natsOptions, void (*)(natsOptions*)> held(options, natsOptions_Destroy);
  std::vector<const char*> servers;
  for (const std::string& server : settings.address.servers) servers.push_back(server.c_str());
  const BusCredentials& credentials = settings.credentials;
  void* gate = events_gate_.get();
  // Each setting in turn, up to the first the client refuses.
  auto set = [&](natsStatus result, const std::string& what) {
    // Only the first failure is kept. The later setters still run, being arguments of this call,
    // but once status is no longer NATS_OK they add nothing, so the problem returned holds one
    // message and not a chain of them.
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
  // With this on, a server that cannot be reached at the start is not an error: connecting goes on
  // in the background and on_connected reports the success.
  problem += set(natsOptions_SetRetryOnFailedConnect(options, true, on_connected, gate), "cannot set NATS connecting");
  problem += set(natsOptions_SetReconnectedCB(options, on_reconnected, gate), "cannot set NATS reconnecting");
  problem += set(natsOptions_SetDisconnectedCB(options, on_disconnected, gate), "cannot set NATS reconnecting");
  problem += set(natsOptions_SetErrorHandler(options, on_error, gate), "cannot take NATS errors");
  if (settings.address.tls) problem += set(natsOptions_SetSecure(options, true), "cannot set TLS to NATS");
  if (credentials.ca_file) {
    problem += set(natsOptions_LoadCATrustedCertificates(options, credentials.ca_file->c_str()),
                   "cannot read the NATS servers' CA from " + *credentials.ca_file);
  }
  if (credentials.credentials_file) {
    // A null second file means that the user's token and its key are both read from the one file.
    problem += set(natsOptions_SetUserCredentialsFromFiles(options, credentials.credentials_file->c_str(), nullptr),
                   "cannot take NATS credentials from " + *credentials.credentials_file);
  }
  if (credentials.user) {
    problem += set(natsOptions_SetUserInfo(options, credentials.user->c_str(),
                                           credentials.password ? credentials.password->c_str() : ""),
                   "cannot take the NATS user");
  }
  if (!problem.empty()) return problem;
  natsConnection* connection = nullptr;
  status = natsConnection_Connect(&connection, options);
  // NATS_NOT_YET_CONNECTED still yields a usable connection object, so start succeeds and bus_up
  // follows later.
  if (status != NATS_OK && status != NATS_NOT_YET_CONNECTED) return failure("cannot connect to NATS", status);
  // Stored before the bus_up just below, so that a listener can already publish or subscribe from
  // inside it.
  connection_ = connection;
  // Connected at once: the callback is not called for it.
  if (status == NATS_OK) events_gate_->pass([&] { events_gate_->events->bus_up(false); });
  return {};
}

// True means only that the client took the message, which may just have gone into its reconnect
// buffer; it does not mean that a server has it.
bool NatsLink::publish(const std::string& subject, std::span<const std::uint8_t> bytes, const std::string& reply) {
  auto* connection = as_connection(connection_);
  // The library takes the length as an int, so a larger payload is refused here instead of being
  // cut by the conversion.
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

std::string NatsLink::subscribe(const std::string& subject, Handler handler, int pending) {
  auto* connection = as_connection(connection_);
  if (connection == nullptr) return "not connected to NATS";
  auto gate = std::make_unique<Gate>();
  gate->handler = std::move(handler);
  natsStatus status =
      natsConnection_Subscribe(&gate->subscription, connection, subject.c_str(), on_message, gate.get());
  if (status != NATS_OK) return failure("cannot subscribe to " + subject, status);
  // Kept before the limits are set: messages may already be arriving through this gate, and if the
  // next call fails the destructor still finds the subscription to end it.
  subscriptions_.push_back(std::move(gate));
  // The bound is on the number of waiting messages; -1 leaves their total bytes unbounded.
  status = natsSubscription_SetPendingLimits(subscriptions_.back()->subscription, pending, -1);
  if (status != NATS_OK) return failure("cannot bound what waits on " + subject, status);
  return {};
}

std::string NatsLink::new_inbox() {
  natsInbox* inbox = nullptr;
  if (natsInbox_Create(&inbox) != NATS_OK) return "_INBOX.heatplate";
  std::string subject(inbox);
  natsInbox_Destroy(inbox);
  return subject;
}

// Waits for the server to answer a round trip, so true means that it has processed what was
// published before.
bool NatsLink::flush(std::chrono::milliseconds limit) {
  auto* connection = as_connection(connection_);
  return connection != nullptr && natsConnection_FlushTimeout(connection, limit.count()) == NATS_OK;
}

}  // namespace viewer
