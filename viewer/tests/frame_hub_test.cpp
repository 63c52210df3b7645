// The hub that the page's sessions share, driven by hand: frames published as the reading
// thread publishes them, tabs that ask as sessions ask, and the hub's strand run here. Tabs
// that ask together share one frame, deflated once whatever their number; in order each tab
// is given the frame after its own; the hub's entries stay bounded by the tabs open.

#include <gtest/gtest.h>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "deflated_frames.h"
#include "viewer/web/broadcast/frame_hub.h"

namespace {

using namespace viewer;
using namespace std::chrono_literals;

struct Tab : HubSubscriber {
  std::vector<FrameToSend> given;
  std::vector<std::string> standing;
  void frame_given(FrameToSend frame) override { given.push_back(std::move(frame)); }
  void deliver_standing(const std::shared_ptr<const std::string>& message) override { standing.push_back(*message); }
  void shut() override {}
};

// A field of a few smooth rows, numbered: frames of it deflate well.
SharedFrame frame_numbered(std::uint64_t number) {
  auto frame = std::make_shared<FrameBlock>();
  frame->number = number;
  frame->iteration = number;
  for (std::size_t at = 0; at < frame->bytes.size(); ++at) {
    frame->bytes[at] = static_cast<std::uint8_t>(at / GRID_SIZE + number);
  }
  return frame;
}

class Hub : public testing::Test {
 protected:
  std::shared_ptr<Tab> open_tab() {
    auto tab = std::make_shared<Tab>();
    hub_.join(tab);
    return tab;
  }
  // As a session asks: a frame it is given at once counts as one given later.
  void ask(const std::shared_ptr<Tab>& tab, std::uint64_t shown, bool deflated, bool newest = false) {
    if (auto frame = hub_.ask_for_frame(tab, {shown, newest, deflated})) tab->frame_given(std::move(*frame));
  }
  // Runs the hub's strand until `done`; false if it is not after a generous wait.
  template <class Done>
  bool run_until(Done done) {
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (!done() && std::chrono::steady_clock::now() < deadline) {
      io_.restart();
      io_.run_for(1ms);
    }
    return done();
  }
  void run_ready() {
    io_.restart();
    io_.poll();
  }

  boost::asio::io_context io_;
  FrameHub hub_{io_.get_executor()};
};

TEST_F(Hub, TabsThatAskTogetherShareOneFrameDeflatedOnce) {
  for (std::uint64_t number = 1; number <= 3; ++number) hub_.publish(frame_numbered(number));
  std::vector<std::shared_ptr<Tab>> tabs;
  for (int i = 0; i < 8; ++i) tabs.push_back(open_tab());
  const auto plain = open_tab();
  for (const auto& tab : tabs) ask(tab, 0, true);
  ask(plain, 0, false);
  ASSERT_TRUE(run_until([&] {
    for (const auto& tab : tabs) {
      if (tab->given.empty()) return false;
    }
    return !plain->given.empty();
  }));

  // The newest frame, and one set of deflated bytes for all eight.
  for (const auto& tab : tabs) {
    ASSERT_EQ(tab->given.size(), 1u);
    EXPECT_EQ(tab->given[0].number, 3u);
    EXPECT_EQ(tab->given[0].plain, nullptr);
    EXPECT_EQ(tab->given[0].deflated, tabs[0]->given[0].deflated);
  }
  EXPECT_EQ(hub_.frames_deflated(), 1u);
  const auto& bytes = *tabs[0]->given[0].deflated;
  const auto inflated = viewer_test::inflate_frame({reinterpret_cast<const char*>(bytes.data()), bytes.size()});
  ASSERT_TRUE(inflated);
  const SharedFrame third = plain->given.at(0).plain;
  ASSERT_NE(third, nullptr);
  EXPECT_EQ(third->number, 3u);
  EXPECT_EQ(std::memcmp(inflated->data(), third->bytes.data(), FRAME_BYTES), 0);
  EXPECT_LT(bytes.size(), FRAME_BYTES / 10);

  // A tab that has the newest is given the next: here the one published after, once the
  // display interval is over, and again the same bytes for all.
  hub_.publish(frame_numbered(4));
  for (const auto& tab : tabs) ask(tab, 3, true);
  ASSERT_TRUE(run_until([&] {
    for (const auto& tab : tabs) {
      if (tab->given.size() < 2) return false;
    }
    return true;
  }));
  for (const auto& tab : tabs) {
    EXPECT_EQ(tab->given[1].number, 4u);
    EXPECT_EQ(tab->given[1].deflated, tabs[0]->given[1].deflated);
  }
  EXPECT_EQ(hub_.frames_deflated(), 2u);
}

TEST_F(Hub, ATabWithTheNewestFrameWaitsForTheNextToBePublished) {
  hub_.publish(frame_numbered(1));
  const auto tab = open_tab();
  ask(tab, 1, false);
  run_ready();
  io_.restart();
  io_.run_for(100ms);  // past any display interval: no newer frame, nothing given
  EXPECT_TRUE(tab->given.empty());
  hub_.publish(frame_numbered(2));
  ASSERT_TRUE(run_until([&] { return !tab->given.empty(); }));
  EXPECT_EQ(tab->given[0].number, 2u);
}

// A frame that comes while the display interval of the one before still runs is sent when the
// interval ends (or at once, if it has ended by then).
TEST_F(Hub, AFrameThatComesWithinTheIntervalIsSentWhenItEnds) {
  hub_.publish(frame_numbered(1));
  const auto tab = open_tab();
  ask(tab, 0, true);
  ASSERT_TRUE(run_until([&] { return !tab->given.empty(); }));
  ask(tab, 1, true);
  hub_.publish(frame_numbered(2));
  ASSERT_TRUE(run_until([&] { return tab->given.size() == 2; }));
  EXPECT_EQ(tab->given[1].number, 2u);
}

// A frame that deflating cannot shorten (noise) goes plain to a tab that takes deflated frames.
TEST_F(Hub, AFrameDeflatingCannotShortenGoesPlain) {
  auto noise = std::make_shared<FrameBlock>();
  noise->number = 1;
  unsigned state = 1;
  for (auto& byte : noise->bytes) {
    state = state * 1103515245U + 12345U;
    byte = static_cast<std::uint8_t>(state >> 24);
  }
  hub_.publish(noise);
  const auto tab = open_tab();
  ask(tab, 0, true);
  ASSERT_TRUE(run_until([&] { return !tab->given.empty(); }));
  EXPECT_EQ(tab->given[0].deflated, nullptr);
  EXPECT_EQ(tab->given[0].plain, noise);
}

// A tab capped above the display's rate (a script taking frames as fast as it can) is given
// each newer frame as it asks, at once: between the shared copies the newest goes to it alone,
// plain, and the shared copies every tab shares stay one a display interval.
TEST_F(Hub, ATabCappedAboveTheDisplayIsGivenEachNewerFrameAtOnce) {
  const auto fast = open_tab();
  for (std::uint64_t number = 1; number <= 200; ++number) {
    hub_.publish(frame_numbered(number));
    std::optional<FrameToSend> frame = hub_.ask_for_frame(fast, {number - 1, true, false, true});
    ASSERT_TRUE(frame) << "frame " << number << " was not given at once";
    EXPECT_EQ(frame->number, number);
    ASSERT_TRUE(frame->plain);
    EXPECT_EQ(frame->plain->number, number);
  }
  EXPECT_EQ(hub_.frames_deflated(), 0u);
}

// At a set pace faster than a display (1000 a second), a tab capped above the display takes
// each frame kept in turn, where the others take the newest; at full speed it too is given the
// newest. Plain, all of them its own: nothing is deflated for it.
TEST_F(Hub, AtAPaceBeyondTheDisplayATabCappedAboveItTakesEachFrameInTurn) {
  const auto script = open_tab();
  hub_.set_in_order(false, true);
  for (std::uint64_t number = 1; number <= 20; ++number) hub_.publish(frame_numbered(number));
  for (std::uint64_t number = 1; number <= 20; ++number) {
    std::optional<FrameToSend> frame = hub_.ask_for_frame(script, {number - 1, false, false, true});
    ASSERT_TRUE(frame) << "frame " << number << " was not given at once";
    EXPECT_EQ(frame->number, number);
    EXPECT_TRUE(frame->plain);
  }
  const auto display = open_tab();
  ask(display, 0, true);
  ASSERT_TRUE(run_until([&] { return !display->given.empty(); }));
  EXPECT_EQ(display->given[0].number, 20u);

  hub_.set_in_order(false, false);
  for (std::uint64_t number = 21; number <= 30; ++number) hub_.publish(frame_numbered(number));
  std::optional<FrameToSend> newest = hub_.ask_for_frame(script, {20, false, false, true});
  ASSERT_TRUE(newest);
  EXPECT_EQ(newest->number, 30u);
  EXPECT_EQ(hub_.frames_deflated(), 1u);  // the display tab's
}

// In order, each tab is given the frame after its own, from those kept, each deflated once
// for all the tabs that are sent it; a capped tab is given the newest.
TEST_F(Hub, InOrderEachTabIsGivenTheFrameAfterItsOwn) {
  hub_.set_in_order(true, true);
  for (std::uint64_t number = 10; number <= 14; ++number) hub_.publish(frame_numbered(number));
  const auto behind = open_tab();
  const auto ahead = open_tab();
  const auto capped = open_tab();
  ask(behind, 10, true);
  ask(ahead, 12, true);
  ask(capped, 10, true, true);
  ASSERT_TRUE(run_until([&] { return !behind->given.empty() && !ahead->given.empty() && !capped->given.empty(); }));
  EXPECT_EQ(behind->given[0].number, 11u);
  EXPECT_EQ(ahead->given[0].number, 13u);
  EXPECT_EQ(capped->given[0].number, 14u);

  ask(behind, 11, true);
  ask(ahead, 13, true);
  ASSERT_TRUE(run_until([&] { return behind->given.size() == 2 && ahead->given.size() == 2; }));
  EXPECT_EQ(behind->given[1].number, 12u);
  EXPECT_EQ(ahead->given[1].number, 14u);
  EXPECT_EQ(ahead->given[1].deflated, capped->given[0].deflated);
  EXPECT_EQ(hub_.frames_deflated(), 4u);  // 11, 12, 13, 14: each once
}

// In order, a recording moved to another frame: a tab behind is given the frame moved to and
// what follows it, never the frames kept from before the move (a tab that joins after another
// tab dragged the slider is not walked through the frames it passed).
TEST_F(Hub, InOrderAMoveLeavesTheFramesBeforeItBehind) {
  hub_.set_in_order(true, true);
  for (std::uint64_t number = 1; number <= 10; ++number) hub_.publish(frame_numbered(number));
  auto moved_to = std::make_shared<FrameBlock>(*frame_numbered(11));
  moved_to->iteration = 5000;  // the frame moved to, shown as the 11th
  hub_.publish(moved_to);
  auto after_it = std::make_shared<FrameBlock>(*frame_numbered(12));
  after_it->iteration = 5001;
  hub_.publish(after_it);
  const auto behind = open_tab();
  ask(behind, 3, false);
  ASSERT_TRUE(run_until([&] { return !behind->given.empty(); }));
  EXPECT_EQ(behind->given[0].number, 11u);
  ask(behind, 11, false);
  ASSERT_TRUE(run_until([&] { return behind->given.size() == 2; }));
  EXPECT_EQ(behind->given[1].number, 12u);
}

TEST_F(Hub, EntriesAreBoundedByTheSessionsOpen) {
  const auto staying = open_tab();
  hub_.publish(frame_numbered(1));
  for (int i = 0; i < 1000; ++i) {
    auto leaving = open_tab();
    ask(leaving, 1, false);  // waits: it has the newest
    // A session that ends says so; one that fails to goes at the next join.
    if (i % 2 == 0) hub_.leave(leaving);
    run_ready();
  }
  run_ready();
  EXPECT_LE(hub_.watcher_count(), 2u);
  EXPECT_LE(hub_.copies().waiting(), 1u);
  EXPECT_LE(hub_.copies().kept(), 1u);
}

// A tab that is slow to take a standing message holds the hub's strand for as long as it takes
// (here until the test lets it go). Meanwhile the reading thread hands in its frames, the state,
// the pace and the rest as fast as ever, and a tab asking on its own strand takes a frame that
// is ready without the hub's strand: nothing the reading thread does waits for a tab.
// A flag one thread sets and another waits for, at most a generous while.
struct Gate {
  std::mutex lock;
  std::condition_variable changed;
  bool holding = false;      // the slow tab holds the hub's strand
  bool open = false;         // and may let go
  bool reader_done = false;  // the reading thread's calls have all returned
  bool wait_for(const bool Gate::*flag) {
    std::unique_lock<std::mutex> held(lock);
    return changed.wait_for(held, 10s, [&] { return this->*flag; });  // microseconds, unless it waits
  }
  void set(bool Gate::*flag) {
    const std::lock_guard<std::mutex> held(lock);
    this->*flag = true;
    changed.notify_all();
  }
};

// A tab that holds on to the first standing message it is told until the gate opens.
struct SlowTab : Tab {
  explicit SlowTab(Gate& gate) : gate(gate) {}
  void deliver_standing(const std::shared_ptr<const std::string>& message) override {
    gate.set(&Gate::holding);
    gate.wait_for(&Gate::open);
    Tab::deliver_standing(message);
  }
  Gate& gate;
};

// A tab that is slow to take a standing message holds the hub's strand for as long as it takes
// (here until the test lets it go). Meanwhile the reading thread hands in its frames, the state,
// the pace and the rest as fast as ever, and a tab asking on its own strand takes a frame that
// is ready without the hub's strand: nothing the reading thread does waits for a tab.
TEST(HubStrand, HeldByASlowTabItKeepsNoFrameAndNoStateWaiting) {
  Gate gate;
  boost::asio::io_context io;
  FrameHub hub{io.get_executor()};
  auto work = boost::asio::make_work_guard(io);
  std::thread web([&] { io.run(); });
  const auto slow = std::make_shared<SlowTab>(gate);
  hub.join(slow);  // told the state on the hub's strand, where it holds on
  const bool held = gate.wait_for(&Gate::holding);

  constexpr std::uint64_t FRAMES = 200;
  std::thread reading([&] {
    hub.set_state(ServerState::running, "connected");
    hub.set_recording_message("recording 200 take.npy");
    for (std::uint64_t number = 1; number <= FRAMES; ++number) {
      hub.publish(frame_numbered(number));
      hub.set_frames_read(number);
      hub.set_pace_message("pace full running " + std::to_string(number));
      hub.set_in_order(number % 2 == 0, number % 4 != 1);
      hub.set_run_held(number % 3 == 0);
    }
    hub.set_in_order(false, false);
    hub.set_stalled("the server has sent nothing", std::chrono::steady_clock::now());
    gate.set(&Gate::reader_done);
  });
  const bool reader_went_on = gate.wait_for(&Gate::reader_done);
  const auto asking = std::make_shared<Tab>();
  const std::optional<FrameToSend> frame = hub.ask_for_frame(asking, {0, false, false});
  gate.set(&Gate::open);
  reading.join();
  work.reset();
  web.join();

  ASSERT_TRUE(held) << "the slow tab was never told the state";
  EXPECT_TRUE(reader_went_on) << "the reading thread waited for the hub's strand";
  ASSERT_TRUE(frame) << "a ready frame waited for the hub's strand";
  EXPECT_EQ(frame->number, FRAMES);
  EXPECT_EQ(hub.figures().frames_read, FRAMES);
  // And once the strand is free again the slow tab learns the newest of each.
  ASSERT_FALSE(slow->standing.empty());
  EXPECT_TRUE(slow->standing.back().starts_with("state stalled ")) << slow->standing.back();
}

// Every tab learns the server's state and the pace on joining, and each change after.
TEST_F(Hub, StandingMessagesReachEveryTabAndEachNewcomer) {
  const auto early = open_tab();
  hub_.set_state(ServerState::running, "connected");
  hub_.set_pace_message("pace full running 7");
  run_ready();
  const auto late = open_tab();
  run_ready();
  const std::vector<std::string> expected{"state connecting ", "state running connected", "pace full running 7"};
  EXPECT_EQ(early->standing, expected);
  EXPECT_EQ(late->standing, (std::vector<std::string>{"state running connected", "pace full running 7"}));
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
TEST_F(Hub, ASessionThatLeavesKeepsNoMemoryWhileNoFrameComes) {
  hub_.set_state(ServerState::ended, "the server has ended");
  int blocks = 0;
  for (int reload = 0; reload < 100; ++reload) {
    auto tab = std::allocate_shared<Tab>(CountedAllocator<Tab>(blocks));
    hub_.join(tab);
    ask(tab, 0, false);  // waits: no frame has come
    hub_.leave(tab);
    run_ready();
  }
  run_ready();
  EXPECT_EQ(blocks, 0) << "sessions gone that the hub still holds";
}

}  // namespace
