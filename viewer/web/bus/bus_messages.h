#pragma once
// What goes over NATS between the viewer that reads the server (the publisher) and the relay
// viewers: the subjects of one run, and the form of a frame on them. Everything else on the
// bus is a message of the page's own protocol (page_protocol.h), as a page would be sent it or
// would send it.
//
//   heatplate.RUN.frames          each shared copy the publisher makes, as a tab is sent it
//   heatplate.RUN.standing.KIND   each standing message (state, pace, recording) as it changes
//   heatplate.RUN.hello           a relay has (re)joined: the publisher says its standing ones again
//   heatplate.RUN.steer           a steering page's message; on the request's reply subject an empty
//                                 answer (taken), then the notices its page is to be told
//   heatplate.RUN.history         a page's ask for a recording's history, answered alike: an empty
//                                 answer, then the history or a notice

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "viewer/run/pace.h"
#include "viewer/web/protocol/page_protocol.h"
#include "wire/wire.h"

namespace viewer {

struct BusSubjects {
  explicit BusSubjects(std::string_view run);
  // Where the standing message `message` goes, by its kind (its first word).
  std::string standing_of(std::string_view message) const;

  std::string frames;
  std::string standing_all;  // every standing message's subject, for a subscription
  std::string hello;
  std::string steer;
  std::string history;

 private:
  std::string standing_prefix_;
};

// A frame on the bus is the message a tab is sent: the page's frame header, then the bytes in
// the header's encoding. A relay numbers the frames in the order they come.
struct BusFrame {
  FrameHeader header;
  std::span<const std::uint8_t> payload;  // within the message read
};
// Nullopt for a message that is not a frame: shorter than its header, or an encoding unknown.
std::optional<BusFrame> read_bus_frame(std::span<const std::uint8_t> message);

// The frame's own bytes into `into`: false if a deflated one does not inflate to a frame, or a
// plain one is not a frame's length.
bool frame_bytes_of(const BusFrame& frame, std::span<std::uint8_t, FRAME_BYTES> into);

// The pace a pace message (pace_message) tells; nullopt for another message.
std::optional<Pace> read_pace_message(std::string_view message);

}  // namespace viewer
