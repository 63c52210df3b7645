/*
 * Runs a viewer with its page switched on, finds the page's port in what the viewer prints, and
 * ends it with SIGINT; host stays empty until wait_until_served() succeeds.
 */
#include "served_page.h"

#include <signal.h>

#include "page_client.h"

namespace viewer_test {

namespace {
std::vector<std::string> serving_the_page(std::vector<std::string> arguments) {
  // Port 0 lets the system pick a free port, so the real number has to be read back from the
  // viewer's output.
  arguments.insert(arguments.end(), {"--http", "127.0.0.1:0"});
  return arguments;
}
}  // namespace

ServedPage::ServedPage(std::vector<std::string> arguments, std::vector<std::string> environment)
    : viewer(serving_the_page(std::move(arguments)), std::move(environment)) {}

testing::AssertionResult ServedPage::wait_until_served(const std::string& ready) {
  if (!viewer.wait_for_output(ready, STARTUP_LIMIT))
    return testing::AssertionFailure() << "the viewer never said \"" << ready << "\":\n" << viewer.output();
  port = page_port(viewer);
  if (port == 0) return testing::AssertionFailure() << "the viewer said no page address:\n" << viewer.output();
  host = "127.0.0.1:" + std::to_string(port);
  return testing::AssertionSuccess();
}

void ServedPage::stop() {
  viewer.send_signal(SIGINT);
  EXPECT_EQ(viewer.wait_exit(), 0) << viewer.output().substr(0, 2000);
}

}  // namespace viewer_test
