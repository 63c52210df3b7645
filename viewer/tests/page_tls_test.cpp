// The page of a running heatplate-view over TLS (--tls-cert, --tls-key), with certificates the
// test makes itself: set-ups that cannot be served refused at start, in one line, before
// anything is served; the page, its cookie and its WebSocket over TLS; clients on the TLS port
// that are no browser (plain HTTP, garbage, a handshake cut short or never made, hundreds of
// idle connections) closed, while a newcomer is still served. The Windows and arm64 builds,
// which have no OpenSSL, refuse the options instead.

#include <gtest/gtest.h>

#include <algorithm>
#include <boost/asio/io_context.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <cstring>
#include <filesystem>
#include <list>
#include <memory>
#include <string>
#include <vector>

#include "deflated_frames.h"
#include "reported_lines.h"
#include "served_page.h"
#include "support/ports.h"
#include "support/scratch_folder.h"
#include "test_certificates.h"
#include "tls_client.h"
#include "viewer/web/protocol/page_protocol.h"
#include "wire/wire.h"

namespace {

using namespace viewer_test;
namespace asio = boost::asio;
namespace beast = boost::beast;
namespace fs = std::filesystem;
using tcp = asio::ip::tcp;

const std::string TOKEN = "tls-test-token-0123456789";

// Made once for the whole test program, in its scratch folder.
const TestCertificates& certificates() {
  static const TestCertificates made = make_test_certificates(harness::scratch_folder("page_tls"));
  return made;
}

// The builds run under an emulator (Windows, arm64) are the ones without OpenSSL.
bool tls_under_test() { return !harness::is_emulated(harness::VIEWER); }

std::size_t lines_of(const std::string& output) {
  return static_cast<std::size_t>(std::count(output.begin(), output.end(), '\n'));
}

TEST(PageTlsElsewhere, IsRefusedInOneLineWhereTheBuildHasNoTls) {
  if (tls_under_test()) GTEST_SKIP() << "this viewer serves TLS: the tests below take it";
  const TestCertificates& made = certificates();
  const ViewerRun run = run_viewer({"--http", "127.0.0.1:0", "--tls-cert", made.certificate.string(), "--tls-key",
                                    made.key.string(), "--connect-wait", "0"});
  EXPECT_EQ(run.status, 2) << run.output;
  EXPECT_NE(run.output.find("has no TLS (--tls-cert, --tls-key)"), std::string::npos) << run.output;
  EXPECT_EQ(run.output.find("Open "), std::string::npos) << run.output;
}

// A set-up that cannot be served: the certificate and key files, by their names in the
// folder of certificates.h ("" leaves the option out), and what the one line says.
struct BadSetUp {
  const char* name;
  const char* certificate;
  const char* key;
  const char* says;
};

void PrintTo(const BadSetUp& bad, std::ostream* out) { *out << bad.name; }

class PageTlsRefused : public testing::TestWithParam<BadSetUp> {};

TEST_P(PageTlsRefused, AtStartInOneLineWithStatusTwoBeforeAnythingIsServed) {
  if (!tls_under_test()) GTEST_SKIP() << "this build has no TLS";
  const BadSetUp& bad = GetParam();
  const fs::path folder = certificates().certificate.parent_path();
  std::vector<std::string> arguments{
      "--http", "127.0.0.1:0", "--port", std::to_string(harness::free_port()), "--connect-wait", "0"};
  if (*bad.certificate) arguments.insert(arguments.end(), {"--tls-cert", (folder / bad.certificate).string()});
  if (*bad.key) arguments.insert(arguments.end(), {"--tls-key", (folder / bad.key).string()});
  const ViewerRun run = run_viewer(arguments);
  EXPECT_EQ(run.status, 2) << run.output;
  EXPECT_NE(run.output.find(bad.says), std::string::npos) << run.output;
  // The one line, and CLI11's pointer to the help for a mistake on the command line.
  EXPECT_LE(lines_of(run.output), run.output.find("--help") == std::string::npos ? 1U : 2U) << run.output;
  EXPECT_EQ(run.output.find("Open "), std::string::npos) << run.output;
  EXPECT_EQ(run.output.find("Connecting"), std::string::npos) << run.output;
}

INSTANTIATE_TEST_SUITE_P(
    Table, PageTlsRefused,
    testing::Values(BadSetUp{"mismatched_key", "certificate.pem", "other-key.pem",
                             "is not the key of the TLS certificate"},
                    BadSetUp{"expired", "expired.pem", "key.pem", "has expired: it was valid until"},
                    BadSetUp{"not_yet_valid", "not-yet-valid.pem", "key.pem", "is not valid yet: it is valid from"},
                    BadSetUp{"missing_certificate", "missing.pem", "key.pem", "cannot read the TLS certificate"},
                    BadSetUp{"missing_key", "certificate.pem", "missing.pem", "cannot read the TLS key"},
                    BadSetUp{"certificate_not_pem", "certificate.der", "key.pem", "is not a PEM certificate"},
                    BadSetUp{"key_not_pem", "certificate.pem", "certificate.der", "is not a PEM private key"},
                    BadSetUp{"certificate_for_key", "certificate.pem", "certificate.pem", "is not a PEM private key"},
                    BadSetUp{"key_for_certificate", "key.pem", "key.pem", "is not a PEM certificate"},
                    BadSetUp{"certificate_alone", "certificate.pem", "", "--tls-cert and --tls-key go together"},
                    BadSetUp{"key_alone", "", "key.pem", "--tls-cert and --tls-key go together"}),
    [](const testing::TestParamInfo<BadSetUp>& info) { return std::string(info.param.name); });

// The token's cookie, from the viewer's answer over TLS to the address it printed.
std::string enter_over_tls(asio::io_context& io, asio::ssl::context& tls, unsigned short port) {
  const PageResponse entered = tls_page_request(io, tls, port, "/?token=" + TOKEN);
  EXPECT_EQ(entered.result_int(), 303);
  const std::string set_cookie(entered[beast::http::field::set_cookie]);
  EXPECT_NE(set_cookie.find("; Secure"), std::string::npos) << set_cookie;
  EXPECT_NE(set_cookie.find("; HttpOnly"), std::string::npos) << set_cookie;
  return set_cookie.substr(0, set_cookie.find(';'));
}

TEST(PageTlsKey, ThatOthersMayReadIsWarnedOfAndServedAllTheSame) {
  if (!tls_under_test()) GTEST_SKIP() << "this build has no TLS";
  const TestCertificates& made = certificates();
  // No server: the page is served while the viewer waits for one.
  ServedPage page({"--port", std::to_string(harness::free_port()), "--connect-wait", "3600", "--token", TOKEN,
                   "--tls-cert", made.certificate.string(), "--tls-key", made.readable_key.string()});
  ASSERT_TRUE(page.wait_until_served("Open https://"));
  const std::string output = page.viewer.output();
  EXPECT_NE(
      output.find("warning: the TLS key " + made.readable_key.string() + " can be read by other users of this machine"),
      std::string::npos)
      << output;
  asio::io_context io;
  asio::ssl::context tls = trusting(made.authority);
  EXPECT_NE(enter_over_tls(io, tls, page.port).find(TOKEN), std::string::npos);
  page.stop();
}

// The server and a viewer serving the page over TLS with the test's certificate.
class PageTls : public testing::Test {
 protected:
  void SetUp() override {
    if (!tls_under_test()) GTEST_SKIP() << "this build has no TLS";
    page_ = std::make_unique<ServedPage>(
        std::vector<std::string>{"--port", std::to_string(server_.port), "--pace", "20", "--token", TOKEN, "--tls-cert",
                                 certificates().certificate.string(), "--tls-key", certificates().key.string()});
    ASSERT_TRUE(page_->wait_until_served());
    port_ = page_->port;
  }

  void TearDown() override {
    if (page_ && !stopped_) stop_viewer();
  }

  void stop_viewer() {
    stopped_ = true;
    page_->stop();
  }

  std::string enter() { return enter_over_tls(io_, tls_, port_); }

  harness::ListeningServer server_;
  std::unique_ptr<ServedPage> page_;
  asio::io_context io_;
  asio::ssl::context tls_ = trusting(certificates().authority);
  unsigned short port_ = 0;
  bool stopped_ = false;
};

TEST_F(PageTls, ServesThePageItsCookieSecureAndDeflatedFramesOnItsWebSocket) {
  const std::string output = page_->viewer.output();
  EXPECT_NE(output.find("Open https://127.0.0.1:" + std::to_string(port_) + "/?token=" + TOKEN), std::string::npos)
      << output;
  EXPECT_EQ(output.find("http://"), std::string::npos) << output;
  EXPECT_EQ(output.find("warning"), std::string::npos) << output;

  const std::string cookie = enter();
  const PageResponse page = tls_page_request(io_, tls_, port_, "/", {"", cookie});
  EXPECT_EQ(page.result_int(), 200);
  EXPECT_NE(page.body().find("<html"), std::string::npos);
  EXPECT_EQ(tls_page_request(io_, tls_, port_, "/main.js", {"", cookie}).result_int(), 200);
  // Without the cookie, over TLS as over plain HTTP: no page.
  EXPECT_EQ(tls_page_request(io_, tls_, port_, "/").result_int(), 403);

  TlsPageSocket socket(io_, tls_);
  Deadline deadline(harness::STARTUP_LIMIT);
  socket.ws.next_layer().next_layer().open(tcp::v4());
  deadline.watch(socket.ws.next_layer().next_layer());
  open_tls_page_socket(socket, port_, cookie);
  ASSERT_FALSE(socket.error) << socket.error.message();
  for (const std::string message : {"frames deflated", "ready"}) {
    socket.ws.text(true);
    socket.ws.write(asio::buffer(message));
  }
  beast::flat_buffer buffer;
  do {
    buffer.clear();
    socket.ws.read(buffer);
  } while (!socket.ws.got_binary());
  const std::string message = beast::buffers_to_string(buffer.data());
  ASSERT_GT(message.size(), viewer::FRAME_HEADER_BYTES);
  double encoding = -1;
  std::memcpy(&encoding, message.data() + 3 * sizeof(double), sizeof encoding);
  EXPECT_EQ(encoding, 1);
  const auto frame = inflate_frame(std::string_view(message).substr(viewer::FRAME_HEADER_BYTES));
  ASSERT_TRUE(frame);
  EXPECT_EQ(frame->size(), FRAME_BYTES);
  EXPECT_FALSE(deadline.passed());
}

TEST_F(PageTls, IsRefusedToAClientThatDoesNotTrustItsCertificate) {
  asio::ssl::context strict = trusting(certificates().self_signed);  // some other certificate
  TlsSocket socket(io_, strict);
  boost::system::error_code error;
  connect_tls(socket, port_, error);
  EXPECT_TRUE(error);
}

// A connection that is no browser's on the TLS port, and what it sends.
struct Hostile {
  const char* name;
  std::string bytes;     // sent at once after the connection; nothing: it stalls
  bool handshake_fails;  // the viewer says so in its log (a stall only times out)
};

const std::vector<Hostile> HOSTILE = {
    {"plain HTTP", "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", true},
    {"garbage", std::string(64, '\x7f'), true},
    // A handshake record of 512 bytes whose first few come, then nothing.
    {"a ClientHello cut short", std::string("\x16\x03\x01\x02\x00\x01\x00\x01\xfc\x03\x03", 11) + "0123456789", false},
    {"a connection that says nothing", "", false},
};
constexpr int IDLE_TLS_CONNECTIONS = 300;
constexpr int GARBAGE_FLOOD = 30;

// Reads what the viewer sends until it closes the connection: false if the deadline shut it.
bool read_until_closed(tcp::socket& socket, const Deadline& deadline, std::string& received) {
  std::array<char, 4096> chunk{};
  boost::system::error_code error;
  while (!error) {
    const std::size_t length = socket.read_some(asio::buffer(chunk), error);
    received.append(chunk.data(), length);
  }
  return !deadline.passed();
}

TEST_F(PageTls, ClosesClientsThatAreNoBrowserAndStillServesANewcomer) {
  Deadline deadline(harness::STARTUP_LIMIT);
  std::list<tcp::socket> hostile;
  for (const Hostile& client : HOSTILE) {
    tcp::socket& socket = hostile.emplace_back(io_);
    socket.connect(tcp::endpoint(asio::ip::address_v4::loopback(), port_));
    deadline.watch(socket);
    if (!client.bytes.empty()) asio::write(socket, asio::buffer(client.bytes));
  }
  std::list<TlsSocket> idle;
  for (int i = 0; i < IDLE_TLS_CONNECTIONS; ++i) {
    TlsSocket& socket = idle.emplace_back(io_, tls_);
    socket.next_layer().open(tcp::v4());
    deadline.watch(socket.next_layer());
    boost::system::error_code error;
    connect_tls(socket, port_, error);
    ASSERT_FALSE(error) << "idle connection " << i << ": " << error.message();
  }

  // With all of them open, a browser that comes with the address is served.
  EXPECT_NE(enter().find(TOKEN), std::string::npos);

  auto client = HOSTILE.begin();
  for (tcp::socket& socket : hostile) {
    std::string received;
    EXPECT_TRUE(read_until_closed(socket, deadline, received)) << client->name << " was never closed";
    EXPECT_EQ(received.find("HTTP/"), std::string::npos) << client->name << " was answered: " << received;
    ++client;
  }
  for (TlsSocket& socket : idle) {
    std::string received;  // the TLS 1.3 session tickets, then the end
    ASSERT_TRUE(read_until_closed(socket.next_layer(), deadline, received)) << "an idle TLS connection stays open";
  }

  // A flood of failed handshakes costs the log a line now and then, with a count.
  for (int i = 0; i < GARBAGE_FLOOD; ++i) {
    tcp::socket socket(io_);
    socket.connect(tcp::endpoint(asio::ip::address_v4::loopback(), port_));
    deadline.watch(socket);
    asio::write(socket, asio::buffer(HOSTILE[1].bytes));
    std::string received;
    EXPECT_TRUE(read_until_closed(socket, deadline, received));
  }
  EXPECT_NE(enter().find(TOKEN), std::string::npos);
  stop_viewer();
  const long failed_handshakes =
      GARBAGE_FLOOD + std::count_if(HOSTILE.begin(), HOSTILE.end(), [](const Hostile& h) { return h.handshake_fails; });
  const Reported said = reported(page_->viewer.output(), "page connection, a TLS handshake: ");
  EXPECT_EQ(said.events, failed_handshakes) << page_->viewer.output();
  EXPECT_LT(said.lines, said.events) << page_->viewer.output();
}

}  // namespace
