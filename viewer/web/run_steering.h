#pragma once
// What a steering page's message (a spot, "end", the pace) is carried out by: the viewer that
// holds the run (local_steering.h), or, on a relay, that viewer over the bus (bus_relay.h).
// Either way the page that sent it is answered alike, with the same notices.

#include <functional>
#include <string>
#include <string_view>

#include "viewer/web/page_protocol.h"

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
};

}  // namespace viewer
