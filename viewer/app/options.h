#pragma once
// The viewer's command line.

#include <boost/asio/ip/tcp.hpp>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "viewer/picture/frame_picture.h"
#include "viewer/web/bus/bus_address.h"
#include "wire/wire.h"

namespace viewer {

inline constexpr std::uint16_t DEFAULT_HTTP_PORT = 8080;

struct ViewerOptions {
  std::string host = "127.0.0.1";
  std::uint16_t port = DEFAULT_SERVER_PORT;
  boost::asio::ip::tcp::endpoint http{boost::asio::ip::address_v4::loopback(), DEFAULT_HTTP_PORT};
  bool serve_page = true;
  // Served beyond loopback, the page asks for a token; these set them instead of random ones.
  std::optional<std::string> token;        // steers
  std::optional<std::string> watch_token;  // only watches
  bool no_token = false;                   // loopback only
  // The origins (a notebook's) that may show the page in theirs; none: no one may frame it.
  std::vector<std::string> frame_ancestors;
  // The page over TLS (HTTPS, WSS) with this certificate and key, both PEM; none: plain HTTP.
  std::optional<std::filesystem::path> tls_certificate;
  std::optional<std::filesystem::path> tls_key;
  std::chrono::milliseconds connect_wait{10'000};

  // Script actions; with any of them the viewer exits once they are all done.
  std::optional<std::filesystem::path> snapshot;
  std::uint64_t snapshot_after = 0;   // frames to let pass before the one written
  FrameView snapshot_view;            // the colour map, range and isotherms it is drawn with
  std::vector<std::string> commands;  // formed, in the order given
  bool end = false;
  std::optional<std::uint64_t> frames;          // with a recording: the frames written
  std::optional<std::filesystem::path> record;  // a .npy file of frames
  std::uint64_t record_every = 1;               // record frames every, 2 * every, ...
  std::uint32_t pace = 0;                       // iterations per second; 0: full speed

  // A recording replayed instead of a server's run: the page serves it, or --snapshot draws a frame of it.
  std::optional<std::filesystem::path> replay;

  // The run on NATS (bus_address.h): published there for relay viewers, or served from there
  // instead of a server's run.
  std::optional<BusAddress> publish;
  std::optional<BusAddress> relay;
  std::string run_name{DEFAULT_RUN_NAME};
  BusCredentials bus_credentials;

  bool tokens_in_use() const { return !no_token && (token || watch_token || !http.address().is_loopback()); }
  bool has_script_actions() const { return snapshot || !commands.empty() || end || frames || record; }
  bool pace_given() const { return pace != 0; }
};

struct ParsedOptions {
  std::optional<ViewerOptions> options;  // empty: exit at once with exit_code
  int exit_code = 0;
};

inline constexpr int EXIT_BAD_ARGUMENTS = 2;
// A replay's speed until a page sets another, in frames a second: a recording's every frame
// in turn, as a video plays, where full speed would reach its end in a blink.
inline constexpr std::uint32_t REPLAY_PACE = 30;

// Where the tokens may come from instead of the command line, which every user of the
// machine can read (ps).
inline constexpr const char* TOKEN_VARIABLE = "HEATPLATE_VIEW_TOKEN";
inline constexpr const char* WATCH_TOKEN_VARIABLE = "HEATPLATE_VIEW_WATCH_TOKEN";

// Prints the help or what is wrong with the arguments itself.
ParsedOptions parse_options(int argc, const char* const* argv);

}  // namespace viewer
