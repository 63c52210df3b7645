/*
 * Plays a server over blocking sockets, one viewer connection at a time. The constructor listens
 * and learns its port, accept_viewer() takes the connection, and sending and receiving then use it
 * until close_viewer(). Accepting and receiving first wait in poll(), which bounds them by the
 * caller's limit.
 */
#include "stand_in_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>
#include <vector>

#include "wire/wire.h"

namespace viewer_test {

namespace {
// A closed peer also counts as readable, so false means that the time ran out or poll() failed.
bool readable(int descriptor, std::chrono::milliseconds limit) {
  pollfd waiting{descriptor, POLLIN, 0};
  return poll(&waiting, 1, static_cast<int>(limit.count())) == 1;
}
}  // namespace

StandInServer::StandInServer() {
  listener_ = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  // The zeroed port makes bind() take a free one, which getsockname() then writes into address.
  if (listener_ < 0 || bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      listen(listener_, 4) != 0 || getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    throw std::runtime_error("the stand-in server cannot listen");
  }
  port_ = ntohs(address.sin_port);
}

StandInServer::~StandInServer() {
  close_viewer();
  if (listener_ >= 0) close(listener_);
}

bool StandInServer::accept_viewer(std::chrono::milliseconds limit) {
  if (!readable(listener_, limit)) return false;
  viewer_ = accept(listener_, nullptr, nullptr);
  return viewer_ >= 0;
}

bool StandInServer::send_frame(std::uint8_t fill) {
  return send_bytes(std::string(FRAME_BYTES, static_cast<char>(fill)));
}

bool StandInServer::send_bytes(std::string_view bytes) {
  while (!bytes.empty()) {
    // One send() may take only part of a frame, hence the loop; MSG_NOSIGNAL makes a vanished
    // viewer a false return instead of a SIGPIPE.
    const ssize_t sent = send(viewer_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (sent <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(sent));
  }
  return true;
}

std::optional<std::string> StandInServer::receive(std::chrono::milliseconds limit) {
  if (!readable(viewer_, limit)) return std::nullopt;
  std::vector<char> bytes(4096);
  const ssize_t got = recv(viewer_, bytes.data(), bytes.size(), 0);
  return std::string(bytes.data(), got > 0 ? static_cast<std::size_t>(got) : 0);
}

void StandInServer::close_viewer() {
  if (viewer_ >= 0) close(viewer_);
  viewer_ = -1;
}

}  // namespace viewer_test
