// The hub's entries stay bounded by the pages open now: tabs come and go (reloads, a
// flood of sessions) without the server's state ever changing.

#include <gtest/gtest.h>

#include "viewer/web/frame_hub.h"

namespace {

using namespace viewer;

struct Tab : FrameWatcher {
  void frame_available() override {}
  void deliver_standing(const std::shared_ptr<const std::string>&) override {}
  void shut() override {}
};

TEST(FrameHubEntries, AreBoundedByTheSessionsOpen) {
  FrameHub hub;
  const auto staying = std::make_shared<Tab>();
  hub.join(staying);
  for (int i = 0; i < 1000; ++i) {
    auto leaving = std::make_shared<Tab>();
    hub.join(leaving);
    hub.wait_for_next_frame(leaving);
    if (i % 2 == 0) hub.leave(*leaving);  // a session that ends says so; one that fails to, goes at the next join
  }
  EXPECT_LE(hub.watcher_count(), 2u);
}

}  // namespace
