#include <atomic>
#include <cstring>
#include <mutex>

#include "link/command_text.h"
#include "link/link.h"

// The receiver writes the text and the loop reads it at any moment, so both go through
// this lock; it is held only to copy 101 bytes, never across a receive, so the loop
// never waits for a message. The last byte is never written and always terminates.
namespace {
std::mutex text_lock;
char command_text[COMMAND_CAPACITY + 1];
std::atomic<bool> stop_received{false};
std::atomic<bool> link_lost{false};
}  // namespace

void publish_command_text(const char* area) {
  const std::lock_guard<std::mutex> hold(text_lock);
  std::memcpy(command_text, area, COMMAND_CAPACITY);
  // Once "end" is in place nothing replaces it: the receiver has ended by then.
  if (std::strcmp(command_text, "end") == 0) stop_received.store(true, std::memory_order_release);
}

void read_command_text(char (&text)[COMMAND_CAPACITY + 1]) {
  const std::lock_guard<std::mutex> hold(text_lock);
  std::memcpy(text, command_text, sizeof command_text);
}

bool command_text_is_end() { return stop_received.load(std::memory_order_acquire); }

void note_connection_lost() { link_lost.store(true, std::memory_order_release); }
bool connection_lost() { return link_lost.load(std::memory_order_acquire); }
