// The page of a heatplate-view that asks for a token, as it does when it is served beyond
// this machine: who gets in, with which token, and what a watch-only page may do.

#include <gtest/gtest.h>
#include <signal.h>

#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <regex>

#include "page_client.h"
#include "test_programs.h"

namespace {

using namespace viewer_test;
namespace beast = boost::beast;
namespace http = beast::http;

// Both tokens are 22 characters long, so the table below can get a wrong one of the right length
// by changing the last character, and a short one by dropping it.
const std::string STEER_TOKEN = "steer-0123456789abcdef";
const std::string WATCH_TOKEN = "watch-0123456789abcdef";

// The server and a viewer on a free loopback port that asks for tokens: the steering one
// from the environment, the watching one from the command line.
class TokenEndpoint : public testing::Test {
 protected:
  void SetUp() override {
    // The output is copied once, just after this wait, so both addresses must have been printed by
    // the time the viewer says it is connected.
    ASSERT_TRUE(viewer_.wait_for_output("Connected to the server", START_LIMIT)) << viewer_.output();
    std::smatch found;
    // The matches in found point into this string, so it has to be a named one that outlives them.
    const std::string output = viewer_.output();
    // The token goes into the pattern unescaped, which works as long as it holds nothing but
    // letters, digits and hyphens.
    ASSERT_TRUE(std::regex_search(
        output, found, std::regex(R"(Open http://127\.0\.0\.1:(\d+)/\?token=)" + STEER_TOKEN + " in a browser")))
        << output;
    // The viewer was given port 0, so the real port is known from its output alone; the cookie's
    // name and the Host header are both built from it.
    port_ = static_cast<unsigned short>(std::stoi(found[1]));
    own_host_ = "127.0.0.1:" + std::to_string(port_);
    // This is a plain search, so the brackets and question mark in the text need no escaping. The
    // token ends the text sought, and a failure here still lets the test run.
    EXPECT_NE(
        output.find("Watch only (the plate and plots, no steering): http://" + own_host_ + "/?token=" + WATCH_TOKEN),
        std::string::npos)
        << output;
  }

  // The viewer is interrupted and must end with status 0. The server gets no signal from here: it
  // is expected to end by itself, also with 0, after the viewer has gone.
  void TearDown() override {
    viewer_.send_signal(SIGINT);
    EXPECT_EQ(viewer_.wait_for_exit(EXIT_LIMIT), 0) << viewer_.output();
    EXPECT_EQ(server_.process.wait_for_exit(EXIT_LIMIT), 0);
  }

  // The steering token from the environment, as a user who keeps it out of `ps` gives it.
  std::vector<std::string> with_token_in_environment() const {
    // env reads leading NAME=value words as variables and takes the first other word as the
    // program, so the assignment must stay in front of the viewer's command.
    std::vector<std::string> words = {"HEATPLATE_VIEW_TOKEN=" + STEER_TOKEN};
    for (const std::string& word : launched_command(VIEWER_PROGRAM)) words.push_back(word);
    words.insert(words.end(),
                 {"--port", std::to_string(server_.port), "--http", "127.0.0.1:0", "--watch-token", WATCH_TOKEN});
    return words;
  }

  // Browsers share cookies between the ports of one host, so the port is part of the name: on port
  // 8080 this gives heatplate-view-8080=steer-0123456789abcdef. Before SetUp has read the port it
  // would name port 0.
  std::string cookie(const std::string& token) const { return "heatplate-view-" + std::to_string(port_) + "=" + token; }

  // Must be declared before viewer_: members are initialised in this order, and the viewer's
  // command line reads server_.port.
  RunningServer server_;
  ChildProcess viewer_{"/usr/bin/env", with_token_in_environment()};
  boost::asio::io_context io_;
  unsigned short port_ = 0;
  std::string own_host_;
};

// Each row is one request on its own. A token in the address is answered with a redirect that sets
// the cookie and drops the token from the address; a cookie is answered with the file itself;
// anything else gets 403.
TEST_F(TokenEndpoint, OnlyTheTokenOpensThePageAndItsFiles) {
  // Sent just as the Host header: the connection still goes to the loopback port, so the name need
  // not resolve.
  const std::string named_host = "viewer-host.example:" + std::to_string(port_);
  // Compared as a whole, so the order of the attributes counts too. With no Max-Age or Expires
  // among them, the browser keeps the cookie for its session.
  const std::string set_cookie_tail = "; Path=/; HttpOnly; SameSite=Strict";
  const struct {
    const char* name;
    std::string target;
    std::string host;  // empty: the viewer's own address
    std::string cookie;
    http::status status;
    std::string location;    // of a redirect
    std::string set_cookie;  // of a redirect
  } cases[] = {
      {"no token", "/", "", "", http::status::forbidden, "", ""},
      {"no token, a page file", "/main.js", "", "", http::status::forbidden, "", ""},
      {"wrong token in the address", "/?token=steer-0123456789abcdeX", "", "", http::status::forbidden, "", ""},
      {"token cut short", "/?token=steer-0123456789abcde", "", "", http::status::forbidden, "", ""},
      {"empty token", "/?token=", "", "", http::status::forbidden, "", ""},
      {"wrong cookie", "/", "", cookie("steer-0123456789abcdeX"), http::status::forbidden, "", ""},
      {"another port's cookie", "/", "", "heatplate-view-1=" + STEER_TOKEN, http::status::forbidden, "", ""},
      {"a host name without the token", "/", named_host, "", http::status::forbidden, "", ""},
      {"steering token in the address", "/?token=" + STEER_TOKEN, "", "", http::status::see_other, "/",
       cookie(STEER_TOKEN) + set_cookie_tail},
      {"the page's own parameters stay", "/?plots=off&token=" + STEER_TOKEN + "&pin=1,2", "", "",
       http::status::see_other, "/?plots=off&pin=1,2", cookie(STEER_TOKEN) + set_cookie_tail},
      {"watching token in the address", "/?token=" + WATCH_TOKEN, named_host, "", http::status::see_other, "/",
       cookie(WATCH_TOKEN) + set_cookie_tail},
      {"a way out to another host", "//elsewhere.example/?token=" + STEER_TOKEN, "", "", http::status::see_other, "/",
       cookie(STEER_TOKEN) + set_cookie_tail},
      {"a way out, written with a backslash", "/\\elsewhere.example/?token=" + STEER_TOKEN, "", "",
       http::status::see_other, "/", cookie(STEER_TOKEN) + set_cookie_tail},
      {"steering cookie", "/", "", cookie(STEER_TOKEN), http::status::ok, "", ""},
      {"watching cookie, a page file", "/main.js", "", cookie(WATCH_TOKEN), http::status::ok, "", ""},
      {"among other cookies", "/", "", "a=b; " + cookie(STEER_TOKEN) + "; c=d", http::status::ok, "", ""},
      {"a host name with the cookie", "/", named_host, cookie(STEER_TOKEN), http::status::ok, "", ""},
  };
  for (const auto& c : cases) {
    // An empty host in the row stands for the viewer's own address; the empty first header means
    // that no origin is given.
    const PageResponse answer = page_request(io_, port_, c.target, c.host.empty() ? own_host_ : c.host, {"", c.cookie});
    EXPECT_EQ(answer.result(), c.status) << c.name;
    // Beast gives an empty string for a header that is not there, so the rows with an empty
    // location or set_cookie also check that a refusal or a plain page sends neither.
    EXPECT_EQ(answer[http::field::location], c.location) << c.name;
    EXPECT_EQ(answer[http::field::set_cookie], c.set_cookie) << c.name;
    if (c.status == http::status::forbidden) {
      EXPECT_NE(answer.body().find("Open the address heatplate-view printed"), std::string::npos) << c.name;
    }
    // Asked of the page alone: /main.js is answered with 200 too, but holds no canvas.
    if (c.status == http::status::ok && c.target == "/") {
      EXPECT_NE(answer.body().find("<canvas id=\"field\""), std::string::npos) << c.name;
    }
  }
}

// Followed from a link on another site, the browser would keep the cookie out of the
// redirect's request: the way on is a page that starts a navigation of its own.
TEST_F(TokenEndpoint, AnAddressFollowedFromAnotherSiteGetsTheCookieAndAPageThatMovesOn) {
  // The third header value tells the viewer where the navigation began; the same address without
  // it gets the 303 of the table above.
  const PageResponse answer =
      page_request(io_, port_, "/?plots=off&token=" + WATCH_TOKEN + "&pin=1,2", own_host_, {"", "", "cross-site"});
  EXPECT_EQ(answer.result(), http::status::ok);
  EXPECT_EQ(answer[http::field::set_cookie], cookie(WATCH_TOKEN) + "; Path=/; HttpOnly; SameSite=Strict");
  // The token is cut out from between the two other parameters, and the & left between them is
  // written as &amp; because it stands inside an HTML attribute.
  EXPECT_NE(answer.body().find("<meta http-equiv=\"refresh\" content=\"0; url=/?plots=off&amp;pin=1,2\">"),
            std::string::npos)
      << answer.body();
  EXPECT_EQ(answer.body().find(WATCH_TOKEN), std::string::npos);
}

// The origin is held against the Host of the same request, not against one fixed address:
// own_origin opens the socket at own_host_ and is refused at named_host, though the cookie is
// right both times.
TEST_F(TokenEndpoint, TheWebSocketNeedsTheCookieAndThePagesOrigin) {
  const std::string named_host = "viewer-host.example:" + std::to_string(port_);
  const std::string own_origin = "http://" + own_host_;
  const struct {
    const char* name;
    std::string host;
    BrowserHeaders headers;
    http::status status;
  } cases[] = {
      {"no cookie", own_host_, {own_origin, ""}, http::status::forbidden},
      {"wrong cookie", own_host_, {own_origin, cookie(WATCH_TOKEN + "X")}, http::status::forbidden},
      {"cookie, another origin", own_host_, {"http://evil.example", cookie(STEER_TOKEN)}, http::status::forbidden},
      {"cookie, a host name and another origin",
       named_host,
       {own_origin, cookie(STEER_TOKEN)},
       http::status::forbidden},
      {"cookie, own origin", own_host_, {own_origin, cookie(STEER_TOKEN)}, http::status::switching_protocols},
      {"cookie, a host name and its origin",
       named_host,
       {"http://" + named_host, cookie(WATCH_TOKEN)},
       http::status::switching_protocols},
  };
  for (const auto& c : cases) {
    // The last argument makes this a WebSocket upgrade, so success is 101 Switching Protocols
    // rather than 200.
    EXPECT_EQ(page_request(io_, port_, "/ws", c.host, c.headers, true).result(), c.status) << c.name;
  }
}

// A watch-only page gets frames and the run's state, and every message of it that would
// steer is refused by the viewer: nothing of it reaches the server.
TEST_F(TokenEndpoint, AWatchOnlyPageSeesTheRunButCannotSteerIt) {
  const std::string own_origin = "http://" + own_host_;
  auto watching = open_page_socket(io_, port_, own_host_, {own_origin, cookie(WATCH_TOKEN)});
  auto steering = open_page_socket(io_, port_, own_host_, {own_origin, cookie(STEER_TOKEN)});
  ASSERT_FALSE(watching->error) << watching->error.message();
  ASSERT_FALSE(steering->error) << steering->error.message();
  // Both sockets must be told their role first and the run's state second. The pairs hold bare
  // pointers, and the sockets stay owned by watching and steering.
  for (auto& [socket, role] : {std::pair{watching.get(), "role watch"}, std::pair{steering.get(), "role steer"}}) {
    beast::flat_buffer buffer;
    socket->ws.read(buffer);
    EXPECT_EQ(beast::buffers_to_string(buffer.data()), role);
    EXPECT_EQ(read_text(*socket).rfind("state running ", 0), 0u);
  }

  watching->ws.text(true);
  // A page gets a frame after it says it is ready; texts that come before it are skipped by the
  // loop below.
  watching->ws.write(boost::asio::buffer(std::string("ready")));
  beast::flat_buffer frame;
  do {
    frame.clear();
    watching->ws.read(frame);
  } while (watching->ws.got_text());
  // A frame has 500 x 500 = 250,000 cells of one byte each, and the message holds a header
  // besides, hence strictly more.
  EXPECT_GT(frame.size(), 250000u);

  for (const char* message : {"spot 250 240 200", "end", "pace pause", "pace speed 10"}) {
    watching->ws.write(boost::asio::buffer(std::string(message)));
    EXPECT_EQ(read_text(*watching), "notice error This page only watches the run: it cannot steer it") << message;
  }
  // Its own frame cap does not steer the run: a watching page sets it like any other.
  watching->ws.write(boost::asio::buffer(std::string("cap 0")));
  // The complaint is about the number, not about the role, which shows that the message got past
  // the watch-only refusal and was read.
  EXPECT_EQ(read_text(*watching).rfind("notice error A frame cap is a whole number", 0), 0u);
  // The steering page's spot comes after them in the viewer's one queue to the server.
  steering->ws.text(true);
  steering->ws.write(boost::asio::buffer(std::string("spot 10 10 10")));
  EXPECT_EQ(read_text(*steering).rfind("notice info Spot at column 10", 0), 0u);
  // The spot's three numbers are each padded to three digits: 10 10 10 arrives as $010010010, the
  // 10 bytes the console reports.
  ASSERT_TRUE(server_.process.wait_for_output("($010010010)", START_LIMIT));
  const std::string console = server_.process.output();
  // The first receipt on the console has to be the steering page's spot. Had a watching page's
  // message got through, the first find would stop at an earlier position.
  EXPECT_EQ(console.find("recibido"), console.find("recibido  10 bytes ($010010010)")) << "something came before";
}

// Served on every address, the viewer makes both tokens itself and prints them only in the
// addresses to open.
TEST(TokensMadeAtStart, WhenServedOnEveryAddress) {
  // No server is started in this test: the viewer is pointed at a free port, and the page and its
  // tokens have to work all the same.
  ChildProcess viewer(VIEWER_PROGRAM,
                      {"--port", std::to_string(free_loopback_port()), "--http", "0.0.0.0:0", "--connect-wait", "30"});
  ASSERT_TRUE(viewer.wait_for_output("Watch only", START_LIMIT)) << viewer.output();
  const std::string output = viewer.output();
  std::smatch steer;
  std::smatch watch;
  ASSERT_TRUE(std::regex_search(output, steer,
                                std::regex(R"(Open http://127\.0\.0\.1:(\d+)/\?token=([0-9a-f]{48}) in a browser)")))
      << output;
  // The newline right after the 48 digits pins the token's full length, as " in a browser" does
  // for the steering one, and [^\n]* keeps the match on one line.
  ASSERT_TRUE(std::regex_search(output, watch, std::regex(R"(Watch only[^\n]*\?token=([0-9a-f]{48})\n)"))) << output;
  const std::string steer_token = steer[2];
  const std::string watch_token = watch[1];
  EXPECT_NE(steer_token, watch_token);
  auto count = [&](const std::string& text) {
    std::size_t n = 0;
    for (auto at = output.find(text); at != std::string::npos; at = output.find(text, at + 1)) ++n;
    return n;
  };
  EXPECT_EQ(count(steer_token), 2u) << "on this machine and from elsewhere, nowhere else";
  EXPECT_EQ(count(watch_token), 1u);

  boost::asio::io_context io;
  const auto port = static_cast<unsigned short>(std::stoi(steer[1]));
  const std::string host = "127.0.0.1:" + std::to_string(port);
  // Coming from this same machine is no way round the token: without it even the loopback address
  // is refused.
  EXPECT_EQ(page_request(io, port, "/", host).result(), http::status::forbidden);
  EXPECT_EQ(page_request(io, port, "/?token=" + steer_token, host).result(), http::status::see_other);
  viewer.send_signal(SIGINT);
  EXPECT_EQ(viewer.wait_for_exit(EXIT_LIMIT), 0) << viewer.output();
}

}  // namespace
