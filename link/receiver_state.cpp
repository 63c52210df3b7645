#include <atomic>
#include <cstring>
#include <mutex>

#include "link/commands.h"
#include "link/receiver_state.h"

// The receiver writes the text and the loop reads it at any moment, so both go through
// this lock; it is held only to copy 101 bytes, never across a receive, so the loop
// never waits for a message. The last byte is never written and always terminates.
namespace {
std::mutex text_lock;
char command_text[COMMAND_CAPACITY + 1];
std::atomic<bool> stop_seen{false};
std::atomic<bool> link_lost_seen{false};
}  // namespace

void publish_command_text(const char* area) {
  const std::lock_guard<std::mutex> hold(text_lock);
  std::memcpy(command_text, area, COMMAND_CAPACITY);
  // Once "end" is in place nothing replaces it: the receiver has ended by then.
  if (is_stop_command(command_text)) stop_seen.store(true, std::memory_order_release);
}

void read_command_text(char (&text)[COMMAND_CAPACITY + 1]) {
  const std::lock_guard<std::mutex> hold(text_lock);
  std::memcpy(text, command_text, sizeof command_text);
}

bool stop_received() { return stop_seen.load(std::memory_order_acquire); }

void note_link_lost() { link_lost_seen.store(true, std::memory_order_release); }
bool link_lost() { return link_lost_seen.load(std::memory_order_acquire); }
