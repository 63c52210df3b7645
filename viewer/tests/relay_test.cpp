// The run over NATS, through Debian's nats-server: a viewer that reads the server publishes it
// (--publish) and relay viewers (--relay) serve the page from it. Their tabs are sent the
// publisher's frames byte for byte and in order; a relay's steering reaches the server and is
// answered as a local page's is, unless the relay's NATS user may only watch; a relay that comes
// late learns the run's state and pace at once; NATS killed and started again costs the
// publisher's tabs nothing, and the relays carry on by themselves.

#include <gtest/gtest.h>
#include <signal.h>

#include <boost/asio/io_context.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <vector>

#include "deflated_frames.h"
#include "nats_server.h"
#include "page_client.h"
#include "stand_in_server.h"
#include "support/plate_model.h"
#include "support/scratch_folder.h"
#include "viewer/files/npy_recorder.h"
#include "viewer/web/protocol/page_protocol.h"
#include "viewer_process.h"
#include "wire/wire.h"

namespace {

using namespace viewer_test;
namespace asio = boost::asio;
namespace beast = boost::beast;

// A frame as a tab reads it: the iteration its header tells, and its bytes.
struct TabFrame {
  std::uint64_t iteration = 0;
  std::optional<std::string> bytes;  // nullopt: a deflated frame that does not inflate to one
};

// A tab of a viewer's page, on loopback (no token), taking its frames deflated or plain. It reads
// one message at a time, keeping the texts it passes over for wait_for_text.
class Tab {
 public:
  Tab(asio::io_context& io, unsigned short port, bool deflated = true) {
    const std::string host = "127.0.0.1:" + std::to_string(port);
    socket_ = open_page_socket(io, port, host, {"http://" + host, ""});
    EXPECT_FALSE(socket_->error) << socket_->error.message();
    if (deflated) say("frames deflated");
  }

  void say(const std::string& message) {
    socket_->ws.text(true);
    socket_->ws.write(asio::buffer(message));
  }

  TabFrame ask_for_frame() {
    say("ready");
    while (true) {
      const std::string message = next_message();
      if (socket_->ws.got_text()) {
        texts_.push_back(message);
        continue;
      }
      TabFrame frame;
      double fields[4] = {};
      EXPECT_GE(message.size(), sizeof fields);
      std::memcpy(fields, message.data(), std::min(sizeof fields, message.size()));
      frame.iteration = static_cast<std::uint64_t>(fields[0]);
      const std::string_view payload = std::string_view(message).substr(viewer::FRAME_HEADER_BYTES);
      if (fields[3] == 1) {
        frame.bytes = inflate_frame(payload);
      } else if (fields[3] == 0 && payload.size() == FRAME_BYTES) {
        frame.bytes = std::string(payload);
      }
      return frame;
    }
  }

  // The first text that starts with `start`, from those passed over so far and then from what
  // comes; the test fails, past a generous deadline, if none does.
  std::string wait_for_text(std::string_view start) {
    for (std::size_t i = 0;; ++i) {
      if (i == texts_.size()) {
        const std::string message = next_message();
        if (!socket_->ws.got_text()) continue;  // a frame asked for before
        texts_.push_back(message);
      }
      if (texts_[i].starts_with(start)) {
        std::string found = texts_[i];
        texts_.erase(texts_.begin() + static_cast<std::ptrdiff_t>(i));
        return found;
      }
    }
  }

 private:
  std::string next_message() {
    beast::flat_buffer buffer;
    read_message(*socket_, buffer);
    return beast::buffers_to_string(buffer.data());
  }

  std::unique_ptr<PageSocket> socket_;
  std::vector<std::string> texts_;
};

const std::string RUN = "test-run";

// A viewer serving its page on a free loopback port, as the publisher of the run or a relay of it.
std::unique_ptr<ViewerProcess> start_viewer(std::vector<std::string> arguments, std::vector<std::string> environment,
                                            const std::string& ready) {
  arguments.insert(arguments.end(), {"--http", "127.0.0.1:0", "--run-name", RUN});
  auto viewer = std::make_unique<ViewerProcess>(arguments, std::move(environment));
  EXPECT_TRUE(viewer->wait_for_output(ready, STARTUP_LIMIT)) << viewer->output();
  EXPECT_NE(page_port(*viewer), 0) << viewer->output();
  return viewer;
}

std::unique_ptr<ViewerProcess> start_publisher(int server_port, const NatsServer& bus,
                                               std::vector<std::string> more = {},
                                               std::vector<std::string> environment = {}) {
  std::vector<std::string> arguments = {"--port", std::to_string(server_port), "--publish", bus.url()};
  arguments.insert(arguments.end(), more.begin(), more.end());
  return start_viewer(arguments, std::move(environment), "Publishing the run");
}

std::unique_ptr<ViewerProcess> start_relay(const NatsServer& bus, std::vector<std::string> environment = {},
                                           const std::string& ready = "Reached NATS") {
  return start_viewer({"--relay", bus.url()}, std::move(environment), ready);
}

// Ctrl-C: a relay, or a publisher whose server ends as asked, ends with status 0.
void stop(ViewerProcess& viewer) {
  viewer.send_signal(SIGINT);
  EXPECT_EQ(viewer.wait_exit(), 0) << viewer.output();
}

// The plate's frames by iteration, from the model, as far as they are asked for.
class ModelFrames {
 public:
  const std::vector<std::uint8_t>& after(std::uint64_t steps) {
    while (frames_.size() < steps) {
      plate_.step();
      frames_.push_back(plate_.frame());
    }
    return frames_[steps - 1];
  }

 private:
  model::Plate plate_ = model::Plate::start();
  std::vector<std::vector<std::uint8_t>> frames_;
};

std::size_t occurrences(const std::string& text, std::string_view word) {
  std::size_t count = 0;
  for (std::size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + 1)) ++count;
  return count;
}

bool same_bytes(const std::optional<std::string>& got, const std::vector<std::uint8_t>& wanted) {
  return got && got->size() == wanted.size() && std::memcmp(got->data(), wanted.data(), wanted.size()) == 0;
}

// At a pace a display keeps up with, every frame shown goes to every tab in order: the tabs of
// two relays, one of them taking its frames plain, are sent the publisher's frames, each byte for
// byte as the plate's model has it and as the publisher's own tab is sent it, every one after
// the first in turn.
TEST(RunOverNats, RelaysTabsGetThePublishersFramesByteForByteAndInOrder) {
  SKIP_WITHOUT_NATS_SERVER();
  NatsServer bus;
  ListeningServer server;
  // Slow enough for a relay under ThreadSanitizer to take each frame in its time.
  const auto publisher = start_publisher(server.port, bus, {"--pace", "10"});
  std::vector<std::unique_ptr<ViewerProcess>> relays;
  relays.push_back(start_relay(bus));
  relays.push_back(start_relay(bus));

  asio::io_context io;
  Tab own(io, page_port(*publisher));
  Tab first(io, page_port(*relays[0]));
  Tab second(io, page_port(*relays[1]));
  Tab plain(io, page_port(*relays[1]), false);
  for (Tab* tab : {&first, &second, &plain}) tab->wait_for_text("pace 10 running");

  constexpr int FRAMES = 20;
  ModelFrames model;
  std::map<std::uint64_t, std::optional<std::string>> publishers;
  for (int i = 0; i < FRAMES + 5; ++i) {
    const TabFrame frame = own.ask_for_frame();
    publishers[frame.iteration] = frame.bytes;
  }
  for (Tab* tab : {&first, &second, &plain}) {
    std::uint64_t last = 0;
    for (int i = 0; i < FRAMES; ++i) {
      const TabFrame frame = tab->ask_for_frame();
      if (last != 0) {
        ASSERT_EQ(frame.iteration, last + 1) << "frame " << i;
      }
      last = frame.iteration;
      EXPECT_TRUE(same_bytes(frame.bytes, model.after(frame.iteration))) << "iteration " << frame.iteration;
      const auto own_frame = publishers.find(frame.iteration);
      if (own_frame != publishers.end()) {
        EXPECT_EQ(frame.bytes, own_frame->second) << "iteration " << frame.iteration;
      }
    }
  }
  for (const auto& relay : relays) stop(*relay);
  stop(*publisher);
}

// A spot painted on a relay's page goes to the publisher over NATS and from there to the server,
// and the relay's page is told "queued", then "sent", as a page of the publisher's own would be.
TEST(RunOverNats, ASpotPaintedOnARelayReachesTheServer) {
  SKIP_WITHOUT_NATS_SERVER();
  NatsServer bus;
  StandInServer server;
  const auto publisher = start_publisher(server.port(), bus);
  ASSERT_TRUE(server.accept_viewer(STARTUP_LIMIT)) << publisher->output();
  ASSERT_TRUE(server.send_frame(1));
  const auto relay = start_relay(bus);

  asio::io_context io;
  Tab tab(io, page_port(*relay));
  tab.wait_for_text("state running");
  tab.say("spot 250 240 200");
  const std::string spot = "notice info Spot at column 250, row 240, 200° ";
  EXPECT_EQ(tab.wait_for_text("notice "), spot + "queued ($250240200)");
  ASSERT_TRUE(server.send_frame(2));
  EXPECT_EQ(server.receive(STARTUP_LIMIT), "$250240200");
  EXPECT_EQ(tab.wait_for_text("notice "), spot + "sent ($250240200)");

  // The pace is the run's: paused from the relay's page, the run is paused for all, and the page
  // is told so by the pace, with no notice.
  tab.say("pace pause");
  tab.wait_for_text("pace full paused");
  // What the run refuses, it refuses a relay's page as it would its own: the next notice.
  tab.say("pace seek 5");
  EXPECT_EQ(tab.wait_for_text("notice "), "notice error The run is live: it cannot be moved in time");
  stop(*relay);
  publisher->send_signal(SIGINT);
  EXPECT_TRUE(server.receive(STARTUP_LIMIT));  // "end"
  server.close_viewer();
  EXPECT_EQ(publisher->wait_exit(), 0) << publisher->output();
}

// Who may do what on the bus is NATS's to say: a user that may publish only the hello and the
// histories' asks watches.
const std::string USERS = R"(
authorization {
  users = [
    {user: publisher, password: publisher-secret}
    {user: steering, password: steering-secret,
     permissions: {publish: {allow: ["heatplate.*.hello", "heatplate.*.history", "heatplate.*.steer"]},
                   subscribe: {allow: ["heatplate.>", "_INBOX.>"]}}}
    {user: watching, password: watching-secret,
     permissions: {publish: {allow: ["heatplate.*.hello", "heatplate.*.history"]},
                   subscribe: {allow: ["heatplate.>", "_INBOX.>"]}}}
  ]
}
)";

std::vector<std::string> as_user(const std::string& user, const std::string& password) {
  return {"HEATPLATE_NATS_USER=" + user, "HEATPLATE_NATS_PASSWORD=" + password};
}

// A relay whose NATS user may only watch cannot steer, whatever its page sends: its steering
// page is told so, and the server gets only what a relay that may steer sends. A relay refused
// by NATS says so in one line, serves its page waiting for the run, and keeps trying.
TEST(RunOverNats, ARelayThatMayOnlyWatchCannotSteerAndOneRefusedWaits) {
  SKIP_WITHOUT_NATS_SERVER();
  NatsServer bus(USERS);
  StandInServer server;
  const auto publisher = start_publisher(server.port(), bus, {}, as_user("publisher", "publisher-secret"));
  ASSERT_TRUE(server.accept_viewer(STARTUP_LIMIT)) << publisher->output();
  ASSERT_TRUE(server.send_frame(1));
  const auto watching = start_relay(bus, as_user("watching", "watching-secret"));
  const auto steering = start_relay(bus, as_user("steering", "steering-secret"));

  asio::io_context io;
  Tab watcher(io, page_port(*watching));
  watcher.wait_for_text("state running");
  watcher.say("spot 1 1 1");
  EXPECT_EQ(watcher.wait_for_text("notice "),
            "notice error Not carried out: this relay only watches the run (its NATS credentials do not let it "
            "steer)");
  watcher.say("pace pause");
  EXPECT_TRUE(watcher.wait_for_text("notice ").starts_with("notice error Not carried out: this relay only watches"));
  // What does not steer it may still ask, and is answered by the run: a live run has no history.
  watcher.say("history 1 1");
  EXPECT_EQ(watcher.wait_for_text("notice "),
            "notice error The run is live: a probe's history is the frames this page has shown");

  Tab steerer(io, page_port(*steering));
  steerer.wait_for_text("state running");
  steerer.say("spot 2 2 2");
  EXPECT_TRUE(steerer.wait_for_text("notice ").ends_with("queued ($002002002)"));
  ASSERT_TRUE(server.send_frame(2));
  EXPECT_EQ(server.receive(STARTUP_LIMIT), "$002002002") << "the watching relay's spot reached the server";
  // Nor did its pause: the run goes on at full speed.
  EXPECT_TRUE(steerer.wait_for_text("pace ").starts_with("pace full running"));

  const auto refused = start_relay(bus, as_user("watching", "not-the-password"), "NATS not reached yet");
  EXPECT_NE(refused->output().find("Authorization Violation"), std::string::npos) << refused->output();
  Tab waiting(io, page_port(*refused));
  EXPECT_EQ(waiting.wait_for_text("state "), "state connecting waiting for the run \"" + RUN + "\" on " + bus.url());
  EXPECT_TRUE(refused->running());

  for (ViewerProcess* relay : {refused.get(), watching.get(), steering.get()}) stop(*relay);
  publisher->send_signal(SIGINT);
  EXPECT_TRUE(server.receive(STARTUP_LIMIT));
  server.close_viewer();
  EXPECT_EQ(publisher->wait_exit(), 0) << publisher->output();
}

// A relay that starts after the run was paused and slowed is told its state and pace as it joins,
// with no frame to bring them (the run is paused): the publisher says them again to each relay
// that says hello. Until then the relay's page says it waits for the run.
TEST(RunOverNats, ARelayThatStartsLateShowsTheRunsStateAndPaceAtOnce) {
  SKIP_WITHOUT_NATS_SERVER();
  NatsServer bus;
  ListeningServer server;
  const auto publisher = start_publisher(server.port, bus);
  asio::io_context io;
  Tab own(io, page_port(*publisher));
  own.wait_for_text("state running");
  own.say("pace speed 10");
  own.say("pace pause");
  own.wait_for_text("pace 10 paused");

  const auto relay = start_relay(bus);
  Tab tab(io, page_port(*relay));
  const std::string state = tab.wait_for_text("state ");
  if (state.starts_with("state connecting")) {
    EXPECT_EQ(state, "state connecting waiting for the run \"" + RUN + "\" on " + bus.url());
    tab.wait_for_text("state running");
  } else {
    EXPECT_TRUE(state.starts_with("state running")) << state;
  }
  tab.wait_for_text("pace 10 paused");
  stop(*relay);
  stop(*publisher);
}

// NATS killed in the middle of the run: the publisher's own tab is sent its frames all along, the
// publisher and the relay each say once that NATS is lost and once that it is found again, and
// the relay's tab is sent the run's frames again, later ones, without anything being restarted.
TEST(RunOverNats, NatsKilledAndStartedAgainCostsThePublishersTabsNothingAndTheRelaysRecover) {
  SKIP_WITHOUT_NATS_SERVER();
  NatsServer bus;
  ListeningServer server;
  const auto publisher = start_publisher(server.port, bus);
  const auto relay = start_relay(bus);
  asio::io_context io;
  Tab own(io, page_port(*publisher));
  Tab relayed(io, page_port(*relay));
  const std::uint64_t before = relayed.ask_for_frame().iteration;

  bus.kill();
  ASSERT_TRUE(publisher->wait_for_output("NATS lost", STARTUP_LIMIT)) << publisher->output();
  // Frames go on to the publisher's tab at the display's rate while the bus is away.
  std::uint64_t last = 0;
  for (int i = 0; i < 60; ++i) {
    const TabFrame frame = own.ask_for_frame();
    EXPECT_GT(frame.iteration, last);
    last = frame.iteration;
  }
  bus.start();
  ASSERT_TRUE(publisher->wait_for_output("NATS found again", STARTUP_LIMIT)) << publisher->output();
  ASSERT_TRUE(relay->wait_for_output("NATS found again", STARTUP_LIMIT)) << relay->output();
  // A frame or two published as the bus went may still come first; then the later ones.
  std::uint64_t after = 0;
  for (int i = 0; i < 20 && after <= last; ++i) after = relayed.ask_for_frame().iteration;
  EXPECT_GT(after, before);
  EXPECT_GT(after, last);
  stop(*relay);
  stop(*publisher);
  for (const ViewerProcess* viewer : {publisher.get(), relay.get()}) {
    EXPECT_EQ(occurrences(viewer->output(), "NATS lost"), 1U) << viewer->output();
    EXPECT_EQ(occurrences(viewer->output(), "NATS found again"), 1U) << viewer->output();
  }
}

// A recording of `count` frames, frame k all through its cells at k * 3 (mod 256), but for cell
// (1, 1), which is k * 7: a history to tell apart from the frames.
std::filesystem::path recording_of(std::uint64_t count) {
  const auto path = harness::scratch_folder("relay-replay") / "run.npy";
  std::ofstream file(path, std::ios::binary);
  file << viewer::npy_header(count);
  for (std::uint64_t k = 1; k <= count; ++k) {
    std::string frame(FRAME_BYTES, static_cast<char>(k * 3));
    frame[GRID_SIZE + 1] = static_cast<char>(k * 7);
    file << frame;
  }
  return path;
}

// A recording replayed and published: a relay's page is told what it is, moves it in time as the
// publisher's own page would, and is given a cell's history read from the file, the same as the
// publisher's own page is given; what it may not do it is told, as there.
TEST(RunOverNats, ARecordingPublishedIsMovedAndItsHistoriesReadFromARelay) {
  SKIP_WITHOUT_NATS_SERVER();
  NatsServer bus;
  const auto path = recording_of(20);
  const auto publisher = start_viewer({"--replay", path.string(), "--publish", bus.url()}, {}, "Publishing the run");
  const auto relay = start_relay(bus);
  asio::io_context io;
  Tab own(io, page_port(*publisher));
  Tab tab(io, page_port(*relay));
  EXPECT_EQ(tab.wait_for_text("recording "), "recording 20 run.npy");

  tab.say("pace seek 7");
  tab.wait_for_text("pace 30 paused");
  std::uint64_t iteration = 0;
  for (int i = 0; i < 5 && iteration != 7; ++i) iteration = tab.ask_for_frame().iteration;
  EXPECT_EQ(iteration, 7U);

  own.say("history 1 1");
  const std::string history = own.wait_for_text("history ");
  tab.say("history 1 1");
  EXPECT_EQ(tab.wait_for_text("history "), history);
  tab.say("pace seek 99");
  EXPECT_EQ(tab.wait_for_text("notice "), "notice error The recording has no frame 99: it has 20");
  tab.say("spot 1 1 1");
  EXPECT_EQ(tab.wait_for_text("notice "), "notice error This is a recording: there is no server to paint on or stop");
  stop(*relay);
  stop(*publisher);
}

// A relay that stops reading altogether (its process stopped, as a machine that hangs) slows no
// one: the publisher's own tab and the other relay's are sent their frames on, NATS cutting the
// stopped one off as a slow consumer rather than waiting for it; let go on, it is sent the run's
// later frames again by itself.
TEST(RunOverNats, ARelayThatStopsReadingSlowsNeitherThePublisherNorTheOtherRelays) {
  SKIP_WITHOUT_NATS_SERVER();
  NatsServer bus;
  ListeningServer server;
  const auto publisher = start_publisher(server.port, bus);
  const auto stopped = start_relay(bus);
  const auto reading = start_relay(bus);
  asio::io_context io;
  Tab own(io, page_port(*publisher));
  Tab other(io, page_port(*reading));
  Tab frozen(io, page_port(*stopped));
  const std::uint64_t before = frozen.ask_for_frame().iteration;

  stopped->send_signal(SIGSTOP);
  std::uint64_t last = 0;
  std::uint64_t last_relayed = 0;
  for (int i = 0; i < 120; ++i) {
    const std::uint64_t own_frame = own.ask_for_frame().iteration;
    const std::uint64_t relayed = other.ask_for_frame().iteration;
    EXPECT_GT(own_frame, last);
    EXPECT_GT(relayed, last_relayed);
    last = own_frame;
    last_relayed = relayed;
  }
  EXPECT_GT(last_relayed, before);
  stopped->send_signal(SIGCONT);
  std::uint64_t after = 0;
  for (int i = 0; i < 40 && after <= last; ++i) after = frozen.ask_for_frame().iteration;
  EXPECT_GT(after, last);
  for (ViewerProcess* viewer : {stopped.get(), reading.get(), publisher.get()}) stop(*viewer);
}

// A CA and a certificate for 127.0.0.1 signed by it, made with openssl in `folder`: the
// configuration's tls block for nats-server, or nullopt where openssl cannot make them.
std::optional<std::string> tls_configuration(const std::filesystem::path& folder) {
  std::ofstream(folder / "names.cnf") << "subjectAltName=IP:127.0.0.1\n";
  const auto at = [&](const char* name) { return (folder / name).string(); };
  const std::vector<std::vector<std::string>> commands = {
      {"openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", at("ca-key.pem"), "-out", at("ca.pem"),
       "-days", "2", "-subj", "/CN=heatplate test CA"},
      {"openssl", "req", "-newkey", "rsa:2048", "-nodes", "-keyout", at("server-key.pem"), "-out", at("server.csr"),
       "-subj", "/CN=127.0.0.1"},
      {"openssl", "x509", "-req", "-in", at("server.csr"), "-CA", at("ca.pem"), "-CAkey", at("ca-key.pem"),
       "-CAcreateserial", "-out", at("server.pem"), "-days", "2", "-extfile", at("names.cnf")},
  };
  for (const auto& command : commands) {
    try {
      harness::ChildProcess openssl(command);
      if (openssl.wait_exit(STARTUP_LIMIT) != 0) return std::nullopt;
    } catch (const std::exception&) {
      return std::nullopt;
    }
  }
  return "tls {\n  cert_file: \"" + at("server.pem") + "\"\n  key_file: \"" + at("server-key.pem") + "\"\n}\n";
}

// Over TLS, given the CA that signed the server's certificate (from the environment, as a file
// may be named there): the publisher and a relay reach NATS and the relay's tab is sent the run's
// frames. A relay that is not given it cannot trust the server: it says why in one line, serves
// its page waiting for the run, and keeps trying.
TEST(RunOverNats, OverTlsWithTheServersCaTheRunIsRelayedAndWithoutItNot) {
  SKIP_WITHOUT_NATS_SERVER();
  const std::filesystem::path folder = harness::scratch_folder("nats-tls");
  const std::optional<std::string> configuration = tls_configuration(folder);
  if (!configuration) GTEST_SKIP() << "openssl could not make a certificate, so TLS to NATS is not tested here";
  NatsServer bus(*configuration);
  const std::string url = "tls://127.0.0.1:" + std::to_string(bus.port());
  const std::string ca = "HEATPLATE_NATS_CA=" + (folder / "ca.pem").string();
  ListeningServer server;
  const auto publisher =
      start_viewer({"--port", std::to_string(server.port), "--publish", url}, {ca}, "Publishing the run");
  const auto relay = start_viewer({"--relay", url}, {ca}, "Reached NATS");
  const auto untrusting = start_viewer({"--relay", url}, {}, "NATS not reached yet");

  asio::io_context io;
  Tab tab(io, page_port(*relay));
  EXPECT_GT(tab.ask_for_frame().iteration, 0U);
  Tab waiting(io, page_port(*untrusting));
  EXPECT_EQ(waiting.wait_for_text("state "), "state connecting waiting for the run \"" + RUN + "\" on " + url);
  EXPECT_TRUE(untrusting->running());
  for (ViewerProcess* viewer : {untrusting.get(), relay.get(), publisher.get()}) stop(*viewer);
}

// A bus's address that is not one, a user or password on the command line, a run's name that
// is no subject's word, and options that do not go together are refused at once, each in one
// line, with status 2.
TEST(RunOverNats, BadAddressesAndOptionsAreRefusedWithStatusTwo) {
  const struct {
    std::vector<std::string> arguments;
    std::string said;
  } cases[] = {
      {{"--publish", "http://127.0.0.1:4222"}, "is not a NATS server's address"},
      {{"--relay", "nats://"}, "names no host"},
      {{"--relay", "nats://user:secret@127.0.0.1:4222"}, "has a user or password in it"},
      {{"--publish", "nats://127.0.0.1:99999"}, "the port is a whole number from 1 to 65535"},
      {{"--publish", "nats://127.0.0.1:4222/path"}, "the port is a whole number"},
      {{"--relay", "nats://::1:4222"}, "names no host"},
      {{"--relay", "nats://127.0.0.1:4222,"}, "is not a NATS server's address"},
      {{"--relay", "nats://127.0.0.1:4222", "--run-name", "a.b"}, "a run's name is 1 to 64 letters"},
      {{"--run-name", "plate"}, "--run-name goes with --publish or --relay"},
      {{"--relay", "nats://127.0.0.1:4222", "--replay", "run.npy"}, "excludes"},
      {{"--relay", "nats://127.0.0.1:4222", "--nats-creds", "/no/such/file"}, "names no file to read"},
  };
  for (const auto& test : cases) {
    const ViewerRun run = run_viewer(test.arguments);
    SCOPED_TRACE(test.arguments.back());
    EXPECT_EQ(run.status, 2) << run.output;
    EXPECT_NE(run.output.find(test.said), std::string::npos) << run.output;
  }
}

}  // namespace
