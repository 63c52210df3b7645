#pragma once
// The blocks the server link reads frames into, and how a block comes back for reuse.
//
// A frame is handed on as a shared, read-only block without a copy. When its last holder
// lets go, on whatever thread that is, the block goes back to the pool on the reading thread,
// and only then is it read into again. A holder on another thread (a PNG encoder) thus
// finishes reading its bytes before the next frame can overwrite them: the hand-back is
// posted to the reading thread, which orders it. A use count read on the reading thread would not:
// it can see another thread's drop before that thread's last reads of the bytes.

#include <array>
#include <boost/asio/io_context.hpp>
#include <cstdint>
#include <memory>
#include <vector>

#include "wire/wire.h"

namespace viewer {

// One frame as read, in a block of the pool: its bytes, the order it was read in and the
// iteration it shows.
struct FrameBlock {
  std::uint64_t number = 0;     // 1 for the first frame read; each later one is higher
  std::uint64_t iteration = 0;  // the server's iteration count, or the frame's place in a recording (1 for its first)
  std::array<std::uint8_t, FRAME_BYTES> bytes{};
  // A relay's: the frame's bytes deflated as they came over the bus (the page's form), which its
  // tabs are sent as they are instead of deflating them again; null for a frame read from a
  // server or a recording.
  std::shared_ptr<const std::vector<std::uint8_t>> deflated;
};
using SharedFrame = std::shared_ptr<const FrameBlock>;

class FramePool : public std::enable_shared_from_this<FramePool> {
 public:
  // Frames held elsewhere at once in a steady stream: the newest, the one a page is
  // being sent, one being written to a file; more free blocks than this are released.
  static constexpr std::size_t KEEP_FREE = 4;

  static std::shared_ptr<FramePool> create(boost::asio::io_context& io);

  // A free block to read into (a new one when none is free).
  std::unique_ptr<FrameBlock> take();
  // Shares a filled block; once nobody holds it, it comes back here on the reading thread.
  SharedFrame share(std::unique_ptr<FrameBlock> block);

 private:
  explicit FramePool(boost::asio::io_context& io) : io_(io) {}
  void give_back(std::unique_ptr<FrameBlock> block);

  boost::asio::io_context& io_;
  std::vector<std::unique_ptr<FrameBlock>> free_;
};

}  // namespace viewer
