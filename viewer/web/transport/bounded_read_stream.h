#pragma once
// A page's stream (TCP, or TLS over it) with a budget on what the page may send toward one message. The
// WebSocket's own message limit counts a message's bytes after inflating them, so a peer can
// keep one message going for ever with frames that add nothing (empty continuation frames,
// empty deflate blocks): here every byte read counts, control frames too, until the session
// says a whole message has arrived (`message_done`). Past the budget a read fails with
// `message_too_big`, which ends that session alone.
//
// What the page sent after its upgrade request, read with the request, is read first: a
// client may send its first message in the same packet.

#include <boost/asio/compose.hpp>
#include <boost/asio/post.hpp>
#include <boost/beast/core/buffers_prefix.hpp>
#include <boost/beast/core/role.hpp>
#include <boost/beast/websocket/error.hpp>
#include <boost/beast/websocket/teardown.hpp>
#include <cstddef>
#include <string>
#include <utility>

#include "viewer/web/transport/page_stream.h"

namespace viewer {

class BoundedReadStream {
 public:
  using next_layer_type = PageStream;
  using executor_type = next_layer_type::executor_type;

  BoundedReadStream(PageStream&& stream, std::size_t budget, std::string already_read = {})
      : next_(std::move(stream)), budget_(budget), already_read_(std::move(already_read)) {}

  executor_type get_executor() noexcept { return next_.get_executor(); }
  next_layer_type& next_layer() noexcept { return next_; }

  // A whole message has been read: the next one has the whole budget again.
  void message_done() noexcept { read_since_message_ = 0; }

  template <class MutableBuffers, class Token>
  auto async_read_some(const MutableBuffers& buffers, Token&& token) {
    return boost::asio::async_compose<Token, void(boost::system::error_code, std::size_t)>(
        ReadSome<MutableBuffers>{*this, buffers}, token, next_);
  }

  template <class ConstBuffers, class Token>
  auto async_write_some(const ConstBuffers& buffers, Token&& token) {
    return next_.async_write_some(buffers, std::forward<Token>(token));
  }

  // How a WebSocket closes the connection under it: as the page's stream does.
  friend void teardown(boost::beast::role_type role, BoundedReadStream& stream, boost::system::error_code& error) {
    using boost::beast::websocket::teardown;
    teardown(role, stream.next_, error);
  }
  template <class Handler>
  friend void async_teardown(boost::beast::role_type role, BoundedReadStream& stream, Handler&& handler) {
    using boost::beast::websocket::async_teardown;
    async_teardown(role, stream.next_, std::forward<Handler>(handler));
  }

 private:
  template <class MutableBuffers>
  struct ReadSome {
    BoundedReadStream& stream;
    MutableBuffers buffers;
    enum class Step { start, reading, taken, refused } step = Step::start;
    std::size_t taken = 0;  // from what was read with the upgrade request

    template <class Self>
    void operator()(Self& self, boost::system::error_code error = {}, std::size_t length = 0) {
      switch (step) {
        case Step::start: {
          const std::size_t left = stream.budget_ - stream.read_since_message_;
          // Either way completed from the executor, never inside the call that started the read.
          if (left == 0) {
            step = Step::refused;
            return boost::asio::post(stream.next_.get_executor(), std::move(self));
          }
          if (!stream.already_read_.empty()) {
            taken = boost::asio::buffer_copy(boost::beast::buffers_prefix(left, buffers),
                                             boost::asio::buffer(stream.already_read_));
            stream.already_read_.erase(0, taken);
            step = Step::taken;
            return boost::asio::post(stream.next_.get_executor(), std::move(self));
          }
          step = Step::reading;
          return stream.next_.async_read_some(boost::beast::buffers_prefix(left, buffers), std::move(self));
        }
        case Step::reading: stream.read_since_message_ += length; return self.complete(error, length);
        case Step::taken: stream.read_since_message_ += taken; return self.complete({}, taken);
        case Step::refused: return self.complete(boost::beast::websocket::error::message_too_big, 0);
      }
    }
  };

  next_layer_type next_;
  std::size_t budget_;
  std::size_t read_since_message_ = 0;
  std::string already_read_;
};

}  // namespace viewer
