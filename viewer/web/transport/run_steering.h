#pragma once
// What a steering page's message (a spot, "end", the pace) is carried out by, and a recording's
// history read by: the viewer that holds the run (local_steering.h), or, on a relay, that viewer
// over the bus (bus_relay.h). Either way the page that sent it is answered alike.

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "viewer/web/protocol/page_protocol.h"

namespace viewer {

// A message for the page that sent a steering message (a notice_message); it may be told
// more than one ("queued", then "sent"). Called from any thread; it never waits.
using SteeringAnswer = std::function<void(std::string message)>;

class RunSteering {
 public:
  virtual ~RunSteering() = default;
  // `request`: what the page's message `text` asks (parse_page_message), one that steers and
  // that its page may send (a watch-only page's are refused before).
  virtual void steer(const PageRequest& request, std::string_view text, SteeringAnswer answer) = 0;
  // A recording's history of `cell` (its value in each frame), which any page may ask for:
  // answered with a history_message, or a notice saying why not. What one `asker` (a page, or a
  // relay for all its pages) may have asked at once is bounded (history_asks.h).
  virtual void ask_history(const AskHistory& cell, const std::weak_ptr<const void>& asker, SteeringAnswer answer) = 0;
};

}  // namespace viewer
