// A tab of the viewer's page as the wire sees it: it opens the page's WebSocket, offering
// compression as a browser does or not, may cap its frames, and asks for the next frame at
// the first redraw of a display after each one has come, as the page does. It prints the
// frames it was sent and the bytes that came over the connection for them (as the kernel
// counted them, so compressed), a second and a frame.
//
//   heatplate-page-client HOST:PORT SECONDS [--deflate] [--cap N] [--display-hz HZ]

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/field.hpp>
#include <boost/beast/websocket.hpp>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <string>
#include <string_view>
#include <thread>

#include "tcp_bytes_received.h"
#include "viewer/web/page_protocol.h"

namespace {

namespace asio = boost::asio;
namespace websocket = boost::beast::websocket;
using Clock = std::chrono::steady_clock;

struct Options {
  std::string host;
  std::string port;
  double seconds = 5;
  bool deflate = false;
  int cap = 0;  // none
  double display_hz = 60;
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
    if (word == "--deflate") {
      options.deflate = true;
    } else if (word == "--cap" && i + 1 < argc) {
      options.cap = std::stoi(argv[++i]);
    } else if (word == "--display-hz" && i + 1 < argc) {
      options.display_hz = std::stod(argv[++i]);
    } else {
      return false;
    }
  }
  return options.seconds > 0 && options.display_hz > 0;
}

}  // namespace

int main(int argc, char** argv) try {
  Options options;
  if (!parse(argc, argv, options)) {
    std::fprintf(stderr, "usage: heatplate-page-client HOST:PORT SECONDS [--deflate] [--cap N] [--display-hz HZ]\n");
    return 2;
  }
  asio::io_context io;
  websocket::stream<asio::ip::tcp::socket> ws(io);
  asio::connect(ws.next_layer(), asio::ip::tcp::resolver(io).resolve(options.host, options.port));
  websocket::permessage_deflate deflate;
  deflate.client_enable = options.deflate;
  ws.set_option(deflate);
  const std::string host = options.host + ":" + options.port;
  ws.set_option(websocket::stream_base::decorator([origin = "http://" + host](websocket::request_type& request) {
    request.set(boost::beast::http::field::origin, origin);
  }));
  websocket::response_type answer;
  ws.handshake(answer, host, "/ws");
  const bool compressed = answer[boost::beast::http::field::sec_websocket_extensions].find("permessage-deflate") !=
                          boost::beast::string_view::npos;
  if (options.deflate && !compressed) std::fprintf(stderr, "heatplate-page-client: compression was not agreed\n");

  const auto say = [&](const std::string& text) {
    ws.text(true);
    ws.write(asio::buffer(text));
  };
  const std::string ask_frame(viewer::page_says::ASK_FRAME.text);
  if (options.cap > 0) say(std::string(viewer::page_says::CAP_FRAMES.text) + " " + std::to_string(options.cap));
  say(ask_frame);

  const auto redraw =
      std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(1 / options.display_hz));
  const Clock::time_point start = Clock::now();
  const Clock::time_point end =
      start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(options.seconds));
  const std::uint64_t bytes_at_start = tcp_bytes_received(ws.next_layer().native_handle());
  std::uint64_t frames = 0;
  std::uint64_t frame_bytes = 0;
  boost::beast::flat_buffer buffer;
  while (Clock::now() < end) {
    buffer.clear();
    ws.read(buffer);
    if (!ws.got_binary()) continue;
    ++frames;
    frame_bytes += buffer.size();
    // The page asks again once it has drawn this one, at the display's next redraw.
    const auto redraws = (Clock::now() - start) / redraw + 1;
    std::this_thread::sleep_until(start + redraws * redraw);
    say(ask_frame);
  }
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  const double wire = static_cast<double>(tcp_bytes_received(ws.next_layer().native_handle()) - bytes_at_start);
  const double per_frame = frames > 0 ? wire / static_cast<double>(frames) : 0;
  std::printf("compressed %s, cap %d: %.1f frames/s, %.0f bytes/s on the wire, %.0f bytes a frame (%.3f of its size)\n",
              compressed ? "yes" : "no", options.cap, static_cast<double>(frames) / seconds, wire / seconds, per_frame,
              frame_bytes > 0 ? wire / static_cast<double>(frame_bytes) : 0);
  ws.close(websocket::close_code::normal);
  return 0;
} catch (const std::exception& error) {
  std::fprintf(stderr, "heatplate-page-client: %s\n", error.what());
  return 1;
}
