// The hub's entries stay bounded by the pages open now: tabs come and go (reloads, a
// flood of sessions) without the server's state ever changing.

#include <gtest/gtest.h>

#include <memory>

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

// A session made in one block with its shared pointer's counts (as make_shared makes the
// viewer's sessions) keeps the whole block while any weak pointer to it is left: this
// allocator counts the blocks still held.
template <typename T>
struct CountedAllocator {
  using value_type = T;
  explicit CountedAllocator(int& blocks) : blocks(&blocks) {}
  template <typename U>
  explicit CountedAllocator(const CountedAllocator<U>& other) : blocks(other.blocks) {}
  T* allocate(std::size_t n) {
    ++*blocks;
    return std::allocator<T>{}.allocate(n);
  }
  void deallocate(T* at, std::size_t n) {
    --*blocks;
    std::allocator<T>{}.deallocate(at, n);
  }
  bool operator==(const CountedAllocator& other) const { return blocks == other.blocks; }
  int* blocks;
};

// With no frame coming (the run paused, the server stalled or ended), every reload is a
// session that joins, waits for a frame and leaves: each one's memory goes as it leaves,
// not at a frame that may never come.
TEST(FrameHubEntries, ASessionThatLeavesKeepsNoMemoryWhileNoFrameComes) {
  FrameHub hub;
  hub.set_state(ServerState::ended, "the server has ended");
  int blocks = 0;
  for (int reload = 0; reload < 100; ++reload) {
    auto tab = std::allocate_shared<Tab>(CountedAllocator<Tab>(blocks));
    hub.join(tab);
    hub.wait_for_next_frame(tab);
    hub.leave(*tab);
  }
  EXPECT_EQ(blocks, 0) << "sessions gone that the hub still holds";
}

}  // namespace
