// Tabs of the viewer's page as the wire sees them, many from one program: each opens the page's
// WebSocket, asks for its frames deflated or plain, may cap them, and asks for the next frame at
// the first redraw of its display after each one has come, as the page does. It counts each
// tab's frames and the bytes that came over its connection for them (as the kernel counted
// them), over SECONDS after a second of warming up, and prints the frames a second each tab was
// sent against what it asked for (the least and the median over the tabs), and the bytes a
// frame on the wire. It need not inflate what it is sent. It says "counting" when its window
// starts, so that a script can measure the same one.
//
//   heatplate-page-client HOST:PORT SECONDS [--tabs N] [--deflate] [--cap N] [--display-hz HZ]
//                         [--stalled N] [--tls CA_FILE]
//
// --stalled N opens N more tabs that ask for a frame and never read: they are not counted.
// --tls CA_FILE opens them over TLS (wss://), the viewer's certificate checked against CA_FILE,
// and prints the time each tab's TLS handshake took too.

#include <algorithm>
#include <atomic>
#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/field.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <limits>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <type_traits>
#include <vector>

#include "tcp_bytes_received.h"
#include "viewer/web/protocol/page_protocol.h"

namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;
using Clock = std::chrono::steady_clock;
using boost::system::error_code;

constexpr std::chrono::seconds WARM_UP{1};
constexpr std::chrono::seconds CONNECT_LIMIT{60};

struct Options {
  std::string host;
  std::string port;
  double seconds = 5;
  int tabs = 1;
  bool deflate = false;
  int cap = 0;  // none
  double display_hz = 60;
  int stalled = 0;
  std::string tls_authority;  // empty: plain TCP
};

bool parse(int argc, char** argv, Options& options) {
  if (argc < 3) return false;
  const std::string address = argv[1];
  const std::size_t colon = address.rfind(':');
  if (colon == std::string::npos) return false;
  options.host = address.substr(0, colon);
  options.port = address.substr(colon + 1);
  options.seconds = std::stod(argv[2]);
  for (int i = 3; i < argc; ++i) {
    const std::string_view word = argv[i];
    const bool has_value = i + 1 < argc;
    if (word == "--deflate") {
      options.deflate = true;
    } else if (word == "--tabs" && has_value) {
      options.tabs = std::stoi(argv[++i]);
    } else if (word == "--cap" && has_value) {
      options.cap = std::stoi(argv[++i]);
    } else if (word == "--display-hz" && has_value) {
      options.display_hz = std::stod(argv[++i]);
    } else if (word == "--stalled" && has_value) {
      options.stalled = std::stoi(argv[++i]);
    } else if (word == "--tls" && has_value) {
      options.tls_authority = argv[++i];
    } else {
      return false;
    }
  }
  return options.seconds > 0 && options.display_hz > 0 && options.tabs >= 1 && options.stalled >= 0 && options.cap >= 0;
}

// When the frames count: the same window for every tab, set by the main thread while the tabs
// read it.
class Window {
 public:
  void set(Clock::time_point start, Clock::time_point end) {
    end_.store(end.time_since_epoch().count());
    start_.store(start.time_since_epoch().count());
  }
  bool holds(Clock::time_point when) const {
    const Clock::rep at = when.time_since_epoch().count();
    return at >= start_.load() && at < end_.load();
  }

 private:
  std::atomic<Clock::rep> start_{std::numeric_limits<Clock::rep>::max()};
  std::atomic<Clock::rep> end_{std::numeric_limits<Clock::rep>::max()};
};

// What the main thread reads of a tab, plain or over TLS.
class Tab {
 public:
  virtual ~Tab() = default;
  virtual void open(const tcp::resolver::results_type& where, const Window& window) = 0;
  virtual bool ready() const = 0;
  virtual bool broken() const = 0;
  virtual std::uint64_t frames() const = 0;
  // Milliseconds from each ask to its frame, in the window.
  virtual const std::vector<double>& waits() const = 0;
  // Milliseconds its TLS handshake took (0 over plain TCP).
  virtual double handshake_ms() const = 0;
  // Posted to the tab's strand: the kernel's count of bytes taken in where the window starts and ends.
  virtual void note_wire_bytes(std::uint64_t& into) = 0;
};

using TlsSocket = asio::ssl::stream<tcp::socket>;

// `Next`: tcp::socket, or TlsSocket over it.
template <class Next>
class PageTab : public Tab, public std::enable_shared_from_this<PageTab<Next>> {
 public:
  static constexpr bool OVER_TLS = std::is_same_v<Next, TlsSocket>;

  template <class... Tls>
  PageTab(asio::io_context& io, const Options& options, bool stalled, Tls&... tls)
      : options_(options), stalled_(stalled), ws_(asio::make_strand(io), tls...), redraw_(ws_.get_executor()) {}

  void open(const tcp::resolver::results_type& where, const Window& window) override {
    window_ = &window;
    asio::async_connect(beast::get_lowest_layer(ws_), where,
                        [self = this->shared_from_this()](const error_code& error, const auto&) {
                          if (error) return self->failed("connect", error);
                          self->secure();
                        });
  }

  bool ready() const override { return ready_; }
  bool broken() const override { return broken_; }
  std::uint64_t frames() const override { return frames_; }
  const std::vector<double>& waits() const override { return waits_; }
  double handshake_ms() const override { return handshake_ms_; }
  void note_wire_bytes(std::uint64_t& into) override {
    asio::post(ws_.get_executor(), [self = this->shared_from_this(), &into] {
      into = tcp_bytes_received(beast::get_lowest_layer(self->ws_).native_handle());
    });
  }

 private:
  void secure() {
    if constexpr (OVER_TLS) {
      const Clock::time_point began = Clock::now();
      ws_.next_layer().set_verify_callback(asio::ssl::host_name_verification(options_.host));
      ws_.next_layer().async_handshake(
          asio::ssl::stream_base::client, [self = this->shared_from_this(), began](const error_code& error) {
            if (error) return self->failed("TLS handshake", error);
            self->handshake_ms_ = std::chrono::duration<double, std::milli>(Clock::now() - began).count();
            self->handshake();
          });
    } else {
      handshake();
    }
  }

  void handshake() {
    const std::string host = options_.host + ":" + options_.port;
    const std::string origin = (OVER_TLS ? "https://" : "http://") + host;
    ws_.set_option(websocket::stream_base::decorator(
        [origin](websocket::request_type& request) { request.set(beast::http::field::origin, origin); }));
    ws_.async_handshake(host, "/ws", [self = this->shared_from_this()](const error_code& error) {
      if (error) return self->failed("handshake", error);
      if (self->options_.deflate) {
        self->to_say_.push_back(std::string(viewer::page_says::FRAME_FORM.text) + " " +
                                std::string(viewer::page_says::DEFLATED.text));
      }
      if (self->options_.cap > 0) {
        self->to_say_.push_back(std::string(viewer::page_says::CAP_FRAMES.text) + " " +
                                std::to_string(self->options_.cap));
      }
      self->ready_ = true;
      self->started_ = Clock::now();
      self->say_next();
    });
  }

  // What it has to say first, one message after another, and then it asks for a frame.
  void say_next() {
    if (said_ == to_say_.size()) return ask();
    ws_.text(true);
    ws_.async_write(asio::buffer(to_say_[said_++]),
                    [self = this->shared_from_this()](const error_code& error, std::size_t) {
                      if (error) return self->failed("write", error);
                      self->say_next();
                    });
  }

  void ask() {
    asked_at_ = Clock::now();
    ws_.text(true);
    ws_.async_write(asio::buffer(ASK), [self = this->shared_from_this()](const error_code& error, std::size_t) {
      if (error) return self->failed("write", error);
      if (!self->stalled_) self->read();
    });
  }

  void read() {
    buffer_.clear();
    ws_.async_read(buffer_, [self = this->shared_from_this()](const error_code& error, std::size_t) {
      if (error) return self->failed("read", error);
      if (!self->ws_.got_binary()) return self->read();
      const Clock::time_point now = Clock::now();
      if (self->window_->holds(now)) {
        ++self->frames_;
        self->waits_.push_back(std::chrono::duration<double, std::milli>(now - self->asked_at_).count());
      }
      self->redraw_after(now);
    });
  }

  // The page asks again once it has drawn this one, at its display's next redraw.
  void redraw_after(Clock::time_point now) {
    const auto period =
        std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(1 / options_.display_hz));
    const auto redraws = (now - started_) / period + 1;
    redraw_.expires_at(started_ + redraws * period);
    redraw_.async_wait([self = this->shared_from_this()](const error_code& error) {
      if (!error) self->ask();
    });
  }

  void failed(const char* during, const error_code& error) {
    if (!broken_)
      std::fprintf(stderr, "heatplate-page-client: a tab's %s failed: %s\n", during, error.message().c_str());
    broken_ = true;
  }

  static constexpr std::string_view ASK = viewer::page_says::ASK_FRAME.text;
  const Options& options_;
  bool stalled_;
  websocket::stream<Next, false> ws_;
  asio::steady_timer redraw_;
  beast::flat_buffer buffer_;
  std::vector<std::string> to_say_;
  std::size_t said_ = 0;
  const Window* window_ = nullptr;
  Clock::time_point started_{};
  Clock::time_point asked_at_{};
  std::vector<double> waits_;
  std::uint64_t frames_ = 0;
  double handshake_ms_ = 0;
  bool ready_ = false;
  bool broken_ = false;
};

// The value below which `share` of them lie (0 for none).
double quantile(std::vector<double> values, double share) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  return values[std::min(values.size() - 1, static_cast<std::size_t>(share * static_cast<double>(values.size())))];
}

unsigned client_threads() { return std::clamp(std::thread::hardware_concurrency() / 4, 1U, 4U); }

}  // namespace

int main(int argc, char** argv) try {
  Options options;
  if (!parse(argc, argv, options)) {
    std::fprintf(stderr,
                 "usage: heatplate-page-client HOST:PORT SECONDS [--tabs N] [--deflate] [--cap N] [--display-hz HZ] "
                 "[--stalled N] [--tls CA_FILE]\n");
    return 2;
  }
  asio::io_context io;
  auto work = asio::make_work_guard(io);
  std::vector<std::thread> threads;
  for (unsigned i = 0; i < client_threads(); ++i) threads.emplace_back([&io] { io.run(); });

  const tcp::resolver::results_type where = tcp::resolver(io).resolve(options.host, options.port);
  Window window;
  asio::ssl::context tls(asio::ssl::context::tls_client);
  if (!options.tls_authority.empty()) {
    tls.load_verify_file(options.tls_authority);
    tls.set_verify_mode(asio::ssl::verify_peer);
  }
  std::vector<std::shared_ptr<Tab>> tabs;
  for (int i = 0; i < options.tabs + options.stalled; ++i) {
    const bool stalled = i >= options.tabs;
    if (options.tls_authority.empty()) {
      tabs.push_back(std::make_shared<PageTab<tcp::socket>>(io, options, stalled));
    } else {
      tabs.push_back(std::make_shared<PageTab<TlsSocket>>(io, options, stalled, tls));
    }
  }
  const Clock::time_point opened_by = Clock::now() + CONNECT_LIMIT;
  for (const auto& tab : tabs) tab->open(where, window);
  // Once all are open (or some have failed), the warm-up and then the window.
  for (;;) {
    const auto open =
        std::count_if(tabs.begin(), tabs.end(), [](const auto& tab) { return tab->ready() || tab->broken(); });
    if (open == static_cast<long>(tabs.size()) || Clock::now() > opened_by) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  const std::size_t counted = static_cast<std::size_t>(options.tabs);
  std::vector<std::uint64_t> wire_at_start(counted, 0);
  std::vector<std::uint64_t> wire_at_end(counted, 0);
  std::this_thread::sleep_for(WARM_UP);
  const Clock::time_point start = Clock::now();
  const Clock::time_point end =
      start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(options.seconds));
  window.set(start, end);
  std::printf("counting for %g s\n", options.seconds);
  std::fflush(stdout);
  for (std::size_t i = 0; i < counted; ++i) tabs[i]->note_wire_bytes(wire_at_start[i]);
  std::this_thread::sleep_until(end);
  for (std::size_t i = 0; i < counted; ++i) tabs[i]->note_wire_bytes(wire_at_end[i]);
  std::this_thread::sleep_for(std::chrono::milliseconds(200));  // the posts above have run
  io.stop();
  for (auto& thread : threads) thread.join();

  const double asked = options.cap > 0 ? std::min<double>(options.cap, options.display_hz) : options.display_hz;
  std::vector<double> rates;
  std::vector<double> waits;
  std::vector<double> handshakes;
  for (const auto& tab : tabs) handshakes.push_back(tab->handshake_ms());
  std::uint64_t frames = 0;
  std::uint64_t wire = 0;
  int broken = 0;
  for (std::size_t i = 0; i < counted; ++i) {
    if (tabs[i]->broken()) ++broken;
    rates.push_back(static_cast<double>(tabs[i]->frames()) / options.seconds);
    waits.insert(waits.end(), tabs[i]->waits().begin(), tabs[i]->waits().end());
    frames += tabs[i]->frames();
    wire += wire_at_end[i] - wire_at_start[i];
  }
  const double least = *std::min_element(rates.begin(), rates.end());
  const double middle = quantile(rates, 0.5);
  std::printf(
      "tabs %d, %s, cap %d: asked %.1f frames/s a tab; sent least %.1f, median %.1f; least/asked %.3f, "
      "median/asked %.3f; %.0f bytes a frame on the wire; %.2f MB/s to all tabs; ask to frame %.1f ms (median), "
      "%.1f ms (99th percentile); TLS handshake %.1f ms (median), %.1f ms (99th percentile); %d tabs failed\n",
      options.tabs, options.deflate ? "deflated" : "plain", options.cap, asked, least, middle, least / asked,
      middle / asked, frames > 0 ? static_cast<double>(wire) / static_cast<double>(frames) : 0.0,
      static_cast<double>(wire) / options.seconds / 1e6, quantile(waits, 0.5), quantile(waits, 0.99),
      quantile(handshakes, 0.5), quantile(handshakes, 0.99), broken);
  return broken == 0 ? 0 : 1;
} catch (const std::exception& error) {
  std::fprintf(stderr, "heatplate-page-client: %s\n", error.what());
  return 1;
}
