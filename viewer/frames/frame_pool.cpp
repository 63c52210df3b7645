/*
 * Blocks circulate here: take() lends one out, share() wraps it in a pointer whose deleter sends
 * it home, and give_back() refills the free list, which has no lock and so belongs to the I/O
 * thread.
 */
#include "viewer/frames/frame_pool.h"

#include <boost/asio/post.hpp>

namespace viewer {

std::shared_ptr<FramePool> FramePool::create(boost::asio::io_context& io) {
  return std::shared_ptr<FramePool>(new FramePool(io));
}

// A reused block still carries its last frame's number, iteration and bytes, so the caller must
// overwrite them.
std::unique_ptr<FrameBlock> FramePool::take() {
  if (free_.empty()) return std::make_unique<FrameBlock>();
  std::unique_ptr<FrameBlock> block = std::move(free_.back());
  free_.pop_back();
  return block;
}

SharedFrame FramePool::share(std::unique_ptr<FrameBlock> block) {
  // Held weakly, so that a frame still held does not keep the pool alive.
  return SharedFrame(
      block.release(), [pool = std::weak_ptr<FramePool>(shared_from_this())](const FrameBlock* released) {
        std::unique_ptr<FrameBlock> block(const_cast<FrameBlock*>(released));
        const std::shared_ptr<FramePool> home = pool.lock();
        if (!home) return;  // the link is gone: nothing reads into blocks any more
        if (home->io_.get_executor().running_in_this_thread()) return home->give_back(std::move(block));
        boost::asio::post(home->io_, [home, block = std::move(block)]() mutable { home->give_back(std::move(block)); });
      });
}

void FramePool::give_back(std::unique_ptr<FrameBlock> block) {
  if (free_.size() < KEEP_FREE) free_.push_back(std::move(block));
}

}  // namespace viewer
