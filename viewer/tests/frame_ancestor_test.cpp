// Who may show the page inside theirs: no one unless the viewer names them (--frame-ancestor),
// then only those; and a page or WebSocket asked for with ?watch only watches, as a notebook's
// view of the run does, whatever its token.

#include <gtest/gtest.h>

#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/core/flat_buffer.hpp>

#include "page_client.h"
#include "served_page.h"

namespace {

using namespace viewer_test;
namespace http = boost::beast::http;

const std::string STEER_TOKEN = "steer-0123456789abcdef";
const std::string POLICY_START = "default-src 'self'; img-src 'self' data: blob:; connect-src 'self'; ";

// Every answer carries the policy: the page and its files, the modules written for it, a
// page that is not there, a refused WebSocket.
TEST(FrameAncestors, OnlyTheOriginsNamedMayFrameThePage) {
  const struct {
    const char* name;
    std::vector<std::string> arguments;
    std::string frame_ancestors;
  } cases[] = {
      {"none named", {}, "frame-ancestors 'none'"},
      {"one named, in lower case as browsers compare it",
       {"--frame-ancestor", "http://LocalHost:8888"},
       "frame-ancestors http://localhost:8888"},
      {"two named",
       {"--frame-ancestor", "http://127.0.0.1:8888", "--frame-ancestor", "https://[::1]"},
       "frame-ancestors http://127.0.0.1:8888 https://[::1]"},
  };
  for (const auto& c : cases) {
    ListeningServer server;
    std::vector<std::string> arguments{"--port", std::to_string(server.port)};
    arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
    ServedPage page(arguments);
    ASSERT_TRUE(page.wait_until_served()) << c.name;
    boost::asio::io_context io;
    for (const std::string target : {"/", "/main.js", "/colour-map.js", "/page-protocol.js", "/nothing-here"}) {
      const PageResponse answer = page_request(io, page.port, target, page.host);
      EXPECT_EQ(answer["Content-Security-Policy"], POLICY_START + c.frame_ancestors) << c.name << ", " << target;
    }
    const PageResponse refused = page_request(io, page.port, "/ws", page.host, {"http://localhost:8888", ""}, true);
    EXPECT_EQ(refused.result(), http::status::forbidden) << c.name;
    EXPECT_EQ(refused["Content-Security-Policy"], POLICY_START + c.frame_ancestors) << c.name << ", the refusal";
    page.stop();
    EXPECT_EQ(server.process.wait_exit(), 0);
  }
}

// The steering token, or none on loopback, with ?watch: the page's WebSocket is told it only
// watches, and the viewer refuses what would steer.
TEST(WatchParameter, APageAskedForWithWatchOnlyWatches) {
  const struct {
    const char* name;
    std::vector<std::string> token_arguments;
    std::string cookie;
  } cases[] = {
      {"no token asked for", {}, ""},
      {"the steering token", {"--token", STEER_TOKEN}, STEER_TOKEN},
  };
  for (const auto& c : cases) {
    ListeningServer server;
    std::vector<std::string> arguments{"--port", std::to_string(server.port)};
    arguments.insert(arguments.end(), c.token_arguments.begin(), c.token_arguments.end());
    ServedPage page(arguments);
    ASSERT_TRUE(page.wait_until_served()) << c.name;
    const std::string cookie = c.cookie.empty() ? "" : "heatplate-view-" + std::to_string(page.port) + "=" + c.cookie;
    boost::asio::io_context io;
    for (const auto& [target, role] : {std::pair{"/ws", "role steer"}, std::pair{"/ws?watch", "role watch"},
                                       std::pair{"/ws?plots=off&watch=1", "role watch"}}) {
      auto socket = open_page_socket(io, page.port, page.host, {page.origin(), cookie}, target);
      ASSERT_FALSE(socket->error) << c.name << ", " << target << ": " << socket->error.message();
      boost::beast::flat_buffer buffer;
      read_message(*socket, buffer);
      EXPECT_EQ(boost::beast::buffers_to_string(buffer.data()), role) << c.name << ", " << target;
      if (std::string(role) == "role watch") {
        EXPECT_EQ(read_text(*socket).rfind("state running ", 0), 0u) << c.name;
        socket->ws.text(true);
        socket->ws.write(boost::asio::buffer(std::string("pace pause")));
        EXPECT_EQ(read_text(*socket), "notice error This page only watches the run: it cannot steer it") << c.name;
      }
    }
    // The token in the address of a page asked for with ?watch: the way on keeps ?watch, and
    // the cookie keeps the token, so that this browser's steering page still steers.
    if (!c.cookie.empty()) {
      const PageResponse entry = page_request(io, page.port, "/?watch&token=" + c.cookie, page.host);
      EXPECT_EQ(entry.result(), http::status::see_other);
      EXPECT_EQ(entry[http::field::location], "/?watch");
      EXPECT_EQ(entry[http::field::set_cookie], cookie + "; Path=/; HttpOnly; SameSite=Strict");
    }
    page.stop();
    EXPECT_EQ(server.process.wait_exit(), 0);
  }
}

}  // namespace
