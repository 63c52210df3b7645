#pragma once
// A viewer serving its page on a free loopback port, reached as a browser reaches it: the
// start that the page's endpoint tests share.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "viewer_process.h"

namespace viewer_test {

struct ServedPage {
  // The viewer with `arguments` and "--http 127.0.0.1:0".
  explicit ServedPage(std::vector<std::string> arguments, std::vector<std::string> environment = {});

  // Waits until the viewer has printed `ready` and the address of its page, and takes the
  // page's port from it.
  testing::AssertionResult wait_until_served(const std::string& ready = "Connected to the server");

  // Ctrl-C: the viewer asks the server to end and ends with status 0.
  void stop();

  std::string origin() const { return "http://" + host; }

  ViewerProcess viewer;
  unsigned short port = 0;
  std::string host;  // "127.0.0.1:PORT": the page's own
};

}  // namespace viewer_test
