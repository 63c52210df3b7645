#pragma once
// A test client of the server: connects over the loopback, reads frames on a thread of
// its own (so the server never blocks on it unless a test wants that), keeps the first
// frames and the latest one, and sends commands. When the server ends the stream the
// client ends its own side too, as a well-behaved client does.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "wire/wire.h"

namespace harness {

// A spot command's bytes in the plain ten-byte form: "$", then column, row and
// temperature in three characters each ("-05" for -5).
std::string spot_message(int x, int y, int temperature);
// The longest any one socket call of the client may wait.
inline constexpr std::chrono::seconds SOCKET_LIMIT{30};
using Frame = std::vector<std::uint8_t>;

class FrameClient {
 public:
  struct Options {
    std::size_t keep_first = 8;               // frames kept from the start of the stream
    std::size_t read_piece = 1 << 20;         // the most bytes one read takes
    int receive_buffer = 0;                   // SO_RCVBUF, 0 for the system's
    bool read = true;                         // false: connect and never read
    std::uint64_t pause_after = 0;            // stop reading (but stay connected) after this many bytes; 0: never
    std::chrono::microseconds read_pause{0};  // a rest after every read: a slow reader
  };
  // Called on the reader thread for every whole frame, with its index from 0.
  using Observer = std::function<void(std::size_t index, const std::uint8_t* frame)>;

  FrameClient() : FrameClient(Options{}) {}
  explicit FrameClient(Options options, Observer observer = {});
  FrameClient(const FrameClient&) = delete;
  FrameClient& operator=(const FrameClient&) = delete;
  ~FrameClient();

  // Connects to 127.0.0.1:port, trying again until `limit`.
  bool connect(int port, std::chrono::milliseconds limit);

  // One send call with exactly these bytes. Returns false if it could not send them all,
  // also when the server has taken none of them for SOCKET_LIMIT.
  bool send(std::string_view bytes);

  bool wait_frames(std::size_t count, std::chrono::milliseconds limit);
  bool wait_closed(std::chrono::milliseconds limit);  // the server closed the connection

  std::size_t frames();
  std::uint64_t bytes();
  // errno of the read that ended the stream, or of a send that found the connection reset
  // (a send takes the error from the read that follows it); 0 for an orderly end.
  int connection_error();
  Frame frame(std::size_t index);  // one of the first keep_first frames
  Frame latest_frame();

  void start_reading();  // for a client made with read = false
  void half_close();     // shutdown(SHUT_WR)
  void reset();          // close with SO_LINGER 0: the server sees a reset
  void close();

 private:
  void read_loop();

  Options options_;
  Observer observer_;
  int socket_ = -1;
  std::thread reader_;
  std::atomic<bool> stopping_{false};
  std::mutex mutex_;
  std::condition_variable changed_;
  std::uint64_t bytes_ = 0;
  std::size_t frames_ = 0;
  bool closed_ = false;
  int connection_error_ = 0;
  std::vector<Frame> first_;
  Frame latest_;
};

}  // namespace harness
