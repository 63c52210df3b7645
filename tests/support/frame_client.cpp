/*
 * Connects to a server on the loopback address, sends it text and cuts the byte stream it returns
 * into frames of FRAME_BYTES. A reader thread does the receiving, while the test's thread sends,
 * waits and asks for results. The two share the counters, kept frames and end state under one
 * mutex, and a condition variable wakes the waits after each piece and at the end. Closing ends
 * the reader before the socket is released.
 */
#include "support/frame_client.h"

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace harness {

// Text beyond 15 characters would be cut, as the buffer also holds the terminating zero.
std::string spot_message(int x, int y, int temperature) {
  char text[16];
  std::snprintf(text, sizeof text, SPOT_COMMAND_FORMAT, x, y, temperature);
  return text;
}

FrameClient::FrameClient(Options options, Observer observer) : options_(options), observer_(std::move(observer)) {}

FrameClient::~FrameClient() { close(); }

// Each try takes a new socket, and the deadline is checked only between tries, so a blocked try
// can overrun `limit`.
bool FrameClient::connect(int port, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    socket_ = socket(AF_INET, SOCK_STREAM, 0);
    // Bounds connect and every send: a server that takes nothing fails the call, not the test run.
    const timeval wait{static_cast<time_t>(SOCKET_LIMIT.count()), 0};
    setsockopt(socket_, SOL_SOCKET, SO_SNDTIMEO, &wait, sizeof wait);
    // Set before connecting, because TCP settles its window scaling during the handshake.
    if (options_.receive_buffer > 0)
      setsockopt(socket_, SOL_SOCKET, SO_RCVBUF, &options_.receive_buffer, sizeof options_.receive_buffer);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<uint16_t>(port));
    if (::connect(socket_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
      if (options_.read) start_reading();
      return true;
    }
    ::close(socket_);
    socket_ = -1;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

void FrameClient::start_reading() {
  if (!reader_.joinable()) reader_ = std::thread([this] { read_loop(); });
}

// Makes a single call, so a send cut short by the timeout also returns false. MSG_NOSIGNAL turns a
// broken pipe into an error instead of a SIGPIPE that would end the test program.
bool FrameClient::send(std::string_view bytes) {
  const ssize_t sent = ::send(socket_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
  if (sent < 0 && errno == ECONNRESET) {
    const std::lock_guard<std::mutex> hold(mutex_);
    if (connection_error_ == 0) connection_error_ = ECONNRESET;
  }
  return sent == static_cast<ssize_t>(bytes.size());
}

void FrameClient::read_loop() {
  Frame current;
  current.reserve(FRAME_BYTES);
  std::vector<std::uint8_t> piece(options_.read_piece);
  int error = 0;
  while (!stopping_) {
    std::size_t wanted = piece.size();
    if (options_.pause_after > 0) {
      // Since `wanted` never exceeds what is left, this cannot wrap below zero: with a limit of
      // 10000 and 8192 read, at most 1808 more are taken. Once paused, the loop no longer notices
      // the stream's end.
      const std::uint64_t left = options_.pause_after - bytes();
      if (left == 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        continue;
      }
      wanted = static_cast<std::size_t>(std::min<std::uint64_t>(wanted, left));
    }
    // Polled with a short wait so that close() can always end this thread.
    pollfd ready{socket_, POLLIN, 0};
    if (poll(&ready, 1, 100) <= 0) continue;
    const ssize_t n = recv(socket_, piece.data(), wanted, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) error = errno;
    // The server has ended the stream: end ours, so that it need not wait for us.
    if (n == 0) shutdown(socket_, SHUT_WR);
    if (n <= 0) break;
    // A piece may end one frame and begin others: with frames of 1000 bytes and 300 held, a piece
    // of 2500 is taken as 700, 1000 and 800, the last kept for the next piece.
    for (ssize_t k = 0; k < n;) {
      const std::size_t take = std::min<std::size_t>(FRAME_BYTES - current.size(), static_cast<std::size_t>(n - k));
      current.insert(current.end(), piece.begin() + k, piece.begin() + k + static_cast<ssize_t>(take));
      k += static_cast<ssize_t>(take);
      if (current.size() == FRAME_BYTES) {
        // Runs on the reader thread before the frame is counted and without the mutex, so the
        // observer may call the locking getters, but not close(), which would join its own thread.
        if (observer_) observer_(frames_, current.data());
        const std::lock_guard<std::mutex> hold(mutex_);
        if (first_.size() < options_.keep_first) first_.push_back(current);
        latest_ = current;
        ++frames_;
        current.clear();
      }
    }
    {
      const std::lock_guard<std::mutex> hold(mutex_);
      bytes_ += static_cast<std::uint64_t>(n);
    }
    changed_.notify_all();
    if (options_.read_pause.count() > 0) std::this_thread::sleep_for(options_.read_pause);
  }
  {
    const std::lock_guard<std::mutex> hold(mutex_);
    closed_ = true;
    // An error already recorded by send() stays.
    if (connection_error_ == 0) connection_error_ = error;
  }
  changed_.notify_all();
}

bool FrameClient::wait_frames(std::size_t count, std::chrono::milliseconds limit) {
  std::unique_lock<std::mutex> hold(mutex_);
  return changed_.wait_for(hold, limit, [&] { return frames_ >= count; });
}

bool FrameClient::wait_closed(std::chrono::milliseconds limit) {
  std::unique_lock<std::mutex> hold(mutex_);
  return changed_.wait_for(hold, limit, [&] { return closed_; });
}

std::size_t FrameClient::frames() {
  const std::lock_guard<std::mutex> hold(mutex_);
  return frames_;
}

std::uint64_t FrameClient::bytes() {
  const std::lock_guard<std::mutex> hold(mutex_);
  return bytes_;
}

int FrameClient::connection_error() {
  const std::lock_guard<std::mutex> hold(mutex_);
  return connection_error_;
}

Frame FrameClient::frame(std::size_t index) {
  const std::lock_guard<std::mutex> hold(mutex_);
  return index < first_.size() ? first_[index] : Frame{};
}

Frame FrameClient::latest_frame() {
  const std::lock_guard<std::mutex> hold(mutex_);
  return latest_;
}

void FrameClient::half_close() { shutdown(socket_, SHUT_WR); }

// Lingering for zero seconds makes the close abort the connection with a reset instead of an
// orderly end.
void FrameClient::reset() {
  const linger abort_on_close{1, 0};
  setsockopt(socket_, SOL_SOCKET, SO_LINGER, &abort_on_close, sizeof abort_on_close);
  close();
}

// Joining first keeps the reader from using a descriptor already released; a repeated call does
// nothing more.
void FrameClient::close() {
  stopping_ = true;
  if (reader_.joinable()) reader_.join();
  if (socket_ >= 0) ::close(socket_);
  socket_ = -1;
}

}  // namespace harness
