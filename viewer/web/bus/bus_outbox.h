#pragma once
// What the publisher has yet to put on the bus, between the web threads that hand it in and
// the one thread that publishes: handing in never waits on the bus, and nothing here grows
// while the bus is slow or away. Frames are kept to the last BUS_FRAMES_WAITING (the oldest
// dropped: a relay, as a tab, wants the newest); a standing message replaces one of its subject
// not yet published (only the newest matters, and it is never dropped); the answers to a relay's
// steering are kept to the last BUS_ANSWERS_WAITING.

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "viewer/web/broadcast/frame_chooser.h"
#include "viewer/web/protocol/page_protocol.h"

namespace viewer {

inline constexpr std::size_t BUS_FRAMES_WAITING = 8;
inline constexpr std::size_t BUS_ANSWERS_WAITING = 64;

class BusOutbox {
 public:
  struct Frame {
    FrameToSend frame;
    FrameHeaderBytes header{};
  };
  struct Text {
    std::string subject;
    std::shared_ptr<const std::string> text;
  };
  using Item = std::variant<Frame, Text>;

  // From any thread; none waits.
  void put_frame(Frame frame);
  void put_standing(std::string subject, std::shared_ptr<const std::string> text);
  void put_answer(std::string subject, std::string text);
  // No more is taken in; take() hands out what waits, then nothing.
  void close();

  // The publishing thread's: the next to publish, texts before frames, waiting for one; nullopt
  // once closed and empty.
  std::optional<Item> take();

  std::uint64_t frames_dropped() const;

 private:
  mutable std::mutex lock_;
  std::condition_variable came_;
  std::vector<Text> standing_;  // one a subject, in the order they came
  std::deque<Text> answers_;
  std::deque<Frame> frames_;
  std::uint64_t frames_dropped_ = 0;
  bool closed_ = false;
};

}  // namespace viewer
