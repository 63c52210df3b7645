#pragma once
// Accepts the browsers' connections on the page's address, one HTTP session each.

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <memory>
#include <string>

#include "viewer/page_context.h"

namespace viewer {

class Listener : public std::enable_shared_from_this<Listener> {
 public:
  Listener(boost::asio::io_context& io, PageContext& context);

  // Empty on success, otherwise why the address cannot be served.
  std::string open(const boost::asio::ip::tcp::endpoint& where);
  boost::asio::ip::tcp::endpoint local_endpoint() const;
  void run();
  void stop();

 private:
  void accept_next();

  boost::asio::ip::tcp::acceptor acceptor_;
  PageContext& context_;
};

// What to open in a browser on this machine for the page served at `where`.
std::string page_address(const boost::asio::ip::tcp::endpoint& where);

}  // namespace viewer
