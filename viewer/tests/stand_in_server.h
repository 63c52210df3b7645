#pragma once
// A stand-in for the heatplate server that a test drives by hand: it takes the viewer's
// connection, sends frames only when told to, and reports what the viewer sent. It shows
// what the real server, streaming thousands of frames a second, never does: one frame and
// then silence, a frame cut short, a close without "end".

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace viewer_test {

class StandInServer {
 public:
  StandInServer();  // listening on a free loopback port
  ~StandInServer();
  StandInServer(const StandInServer&) = delete;
  StandInServer& operator=(const StandInServer&) = delete;

  unsigned short port() const { return port_; }
  // True once a viewer has connected within `limit`.
  bool accept_viewer(std::chrono::milliseconds limit);
  // A whole frame, every byte `fill`.
  bool send_frame(std::uint8_t fill);
  bool send_bytes(std::string_view bytes);
  // The bytes of the next receive; nullopt if nothing came within `limit`, "" once the viewer has closed.
  std::optional<std::string> receive(std::chrono::milliseconds limit);
  // Closes the viewer's connection (the listening socket stays open).
  void close_viewer();

 private:
  int listener_ = -1;
  int viewer_ = -1;
  unsigned short port_ = 0;
};

}  // namespace viewer_test
