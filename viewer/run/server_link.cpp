#include "viewer/run/server_link.h"

#include <boost/asio/connect.hpp>
#include <boost/asio/error.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>
#include <iterator>

#include "viewer/files/address_text.h"

namespace viewer {

namespace asio = boost::asio;
using boost::system::error_code;
using tcp = asio::ip::tcp;

namespace {
// The server may still be starting when the viewer is: try again this often.
constexpr std::chrono::milliseconds CONNECT_RETRY{200};
}  // namespace

ServerLink::ServerLink(asio::io_context& io, std::string host, std::uint16_t port,
                       std::chrono::milliseconds connect_wait, FrameSource::Events& frames, Events& events)
    : FrameSource(std::nullopt, frames),
      host_(std::move(host)),
      port_(port),
      connect_wait_(connect_wait),
      events_(events),
      resolver_(io),
      socket_(io),
      retry_timer_(io),
      stall_timer_(io),
      pool_(FramePool::create(io)) {}

std::string ServerLink::address() const { return host_and_port(host_, port_); }

void ServerLink::start() {
  give_up_at_ = std::chrono::steady_clock::now() + connect_wait_;
  resolve_and_connect();
}

void ServerLink::resolve_and_connect() {
  resolver_.async_resolve(host_, std::to_string(port_),
                          [this](const error_code& error, const tcp::resolver::results_type& found) {
                            if (finished_) return;
                            if (error) return fail("cannot find the server's host " + host_ + ": " + error.message());
                            connect_to(found.begin(), found);
                          });
}

// Each address in turn, on a socket opened here so that its receive buffer is sized before
// the connection agrees its window.
void ServerLink::connect_to(const tcp::resolver::results_type::iterator& next,
                            const tcp::resolver::results_type& found) {
  error_code error;
  socket_.close(error);
  socket_.open(next->endpoint().protocol(), error);
  if (!error) socket_.set_option(asio::socket_base::receive_buffer_size(RECEIVE_BUFFER_BYTES), error);
  if (error) {
    // As a failed connection: out of descriptors now (the page's port may hold them all) is
    // not out of them for good, and another address may need another kind of socket.
    if (std::next(next) != found.end()) return connect_to(std::next(next), found);
    return retry_or_give_up(error);
  }
  socket_.async_connect(*next, [this, next, found](const error_code& connect_error) {
    if (finished_) return;
    if (!connect_error) return on_connected();
    if (std::next(next) != found.end()) return connect_to(std::next(next), found);
    retry_or_give_up(connect_error);
  });
}

void ServerLink::on_connected() {
  error_code ignored;
  // Each command goes out as soon as it is written, alone, never held back to join a later one.
  socket_.set_option(tcp::no_delay(true), ignored);
  connected_ = true;
  filling_ = pool_->take();
  events_.server_reached();
  if (!finished_) read_if_allowed();
}

void ServerLink::retry_or_give_up(const error_code& error) {
  if (std::chrono::steady_clock::now() + CONNECT_RETRY > give_up_at_) {
    if (!keep_trying_) return fail("cannot connect to the server at " + address() + ": " + error.message());
    give_up_at_ = std::chrono::steady_clock::time_point::max();
    events_.still_connecting();
  }
  error_code ignored;
  socket_.close(ignored);
  retry_timer_.expires_after(CONNECT_RETRY);
  retry_timer_.async_wait([this](const error_code& wait_error) {
    if (!wait_error && !finished_) resolve_and_connect();
  });
}

void ServerLink::read_if_allowed() {
  if (!connected_ || finished_ || reading_ || delivering() || !allowance_left()) return;
  read_next_frame();
}

void ServerLink::read_next_frame() {
  reading_ = true;
  // The condition is asked before the first receive of the frame and after each one: a
  // byte clock that costs a look at the time per receive.
  asio::async_read(
      socket_, asio::buffer(filling_->bytes),
      [this](const error_code& error, std::size_t so_far) -> std::size_t {
        bytes_came();
        // All the frame still missing in one receive where the socket has it, not Asio's
        // default of 64 KiB a receive: a quarter of the receives, each of which costs a system
        // call (and under wine a round trip through its server).
        return error ? 0 : FRAME_BYTES - so_far;
      },
      [this](const error_code& error, std::size_t length) { on_frame_read(error, length); });
  watch_the_read();
}

void ServerLink::bytes_came() {
  last_bytes_at_ = std::chrono::steady_clock::now();
  if (!stalled_) return;
  stalled_ = false;
  // Told from the I/O loop, not from inside the read.
  asio::post(socket_.get_executor(), [this] {
    if (!finished_) events_.stall_changed(false);
  });
  watch_the_read();
}

// One timer, set for STALL_AFTER past the last byte; it is moved on lazily when it fires, so
// receives never touch it. It lapses while the link is not reading and is set again by the
// next read.
void ServerLink::watch_the_read() {
  if (stall_timer_armed_ || stalled_ || finished_) return;
  stall_timer_armed_ = true;
  stall_timer_.expires_at(last_bytes_at_ + STALL_AFTER);
  stall_timer_.async_wait([this](const error_code& error) {
    stall_timer_armed_ = false;
    if (error || finished_ || !reading_) return;
    if (std::chrono::steady_clock::now() < last_bytes_at_ + STALL_AFTER) return watch_the_read();
    stalled_ = true;
    events_.stall_changed(true);
  });
}

void ServerLink::on_frame_read(const error_code& error, std::size_t length) {
  reading_ = false;
  if (finished_) return;
  if (error == asio::error::eof) {
    if (length == 0) {
      close();
      return events().frames_ended();
    }
    return fail("the server closed the connection in the middle of a frame (" + std::to_string(length) + " of " +
                std::to_string(FRAME_BYTES) + " bytes)");
  }
  if (error) return fail("the connection to the server failed: " + error.message());

  filling_->number = ++frames_received_;
  filling_->iteration = filling_->number;
  hand_on(pool_->share(std::move(filling_)));  // no read starts inside: the next block is not chosen yet
  if (finished_) return;
  filling_ = pool_->take();
  read_if_allowed();
}

void ServerLink::send(std::shared_ptr<const std::string> command, std::function<void(error_code)> done) {
  if (!connected_ || finished_) {
    // As from a write that failed: never inside the call.
    asio::post(socket_.get_executor(), [done = std::move(done)] { done(asio::error::not_connected); });
    return;
  }
  const asio::const_buffer bytes = asio::buffer(*command);
  asio::async_write(
      socket_, bytes,
      [command = std::move(command), done = std::move(done)](const error_code& error, std::size_t) { done(error); });
}

void ServerLink::stop_sending() {
  if (!connected_ || finished_) return;
  error_code ignored;
  socket_.shutdown(tcp::socket::shutdown_send, ignored);
}

void ServerLink::close() {
  finished_ = true;
  connected_ = false;
  error_code ignored;
  retry_timer_.cancel();
  stall_timer_.cancel();
  resolver_.cancel();
  socket_.close(ignored);
}

void ServerLink::fail(const std::string& reason) {
  close();
  events().frames_failed(reason);
}

}  // namespace viewer
