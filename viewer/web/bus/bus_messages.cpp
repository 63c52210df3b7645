/*
 * Names a run's subjects and reads back what travels on them. A frame is read in two steps:
 * read_bus_frame checks the header and points at the payload, then frame_bytes_of restores the
 * cells, so a caller can look at the header before paying for the inflating. Input that does not
 * fit is answered with nullopt or false.
 */
#include "viewer/web/bus/bus_messages.h"

#include <charconv>
#include <cstring>

#include "viewer/web/protocol/raw_inflate.h"

namespace viewer {

namespace {
constexpr std::string_view SUBJECT_ROOT = "heatplate.";
}  // namespace

BusSubjects::BusSubjects(std::string_view run) {
  const std::string root = std::string(SUBJECT_ROOT) + std::string(run) + ".";
  frames = root + "frames";
  standing_prefix_ = root + "standing.";
  // In NATS `*` matches exactly one token, so this covers each kind as long as a kind has no dot
  // in it.
  standing_all = standing_prefix_ + "*";
  hello = root + "hello";
  steer = root + "steer";
  history = root + "history";
}

std::string BusSubjects::standing_of(std::string_view message) const {
  return standing_prefix_ + std::string(message_kind(message));
}

std::optional<BusFrame> read_bus_frame(std::span<const std::uint8_t> message) {
  if (message.size() < FRAME_HEADER_BYTES) return std::nullopt;
  BusFrame frame;
  std::size_t at = 0;
  for (const FrameHeaderField& field : FRAME_HEADER_FIELDS) {
    // Copied rather than cast, since nothing promises that the message is aligned for a double.
    // The order of FRAME_HEADER_FIELDS is the layout read.
    std::memcpy(&(frame.header.*field.value), message.data() + at, sizeof(double));
    at += sizeof(double);
  }
  const double encoding = frame.header.encoding;
  // A NaN equals neither value and so is refused as well.
  if (encoding != static_cast<double>(FrameEncoding::plain) &&
      encoding != static_cast<double>(FrameEncoding::deflated)) {
    return std::nullopt;
  }
  // A view, not a copy: the message's bytes must outlive the BusFrame.
  frame.payload = message.subspan(FRAME_HEADER_BYTES);
  return frame;
}

bool frame_bytes_of(const BusFrame& frame, std::span<std::uint8_t, FRAME_BYTES> into) {
  if (frame.header.encoding == static_cast<double>(FrameEncoding::plain)) {
    if (frame.payload.size() != FRAME_BYTES) return false;
    std::memcpy(into.data(), frame.payload.data(), FRAME_BYTES);
    return true;
  }
  if (raw_inflate(frame.payload, into) != FRAME_BYTES) return false;
  // Each row was sent as steps from one cell to the next.
  for (std::size_t row = 0; row < FRAME_BYTES; row += GRID_SIZE) {
    // Goes left to right because each cell needs the restored one before it; the first in a row is
    // sent whole. Sums wrap at 256: 10, 2, 255 become 10, 12, 11.
    for (std::size_t at = row + 1; at < row + GRID_SIZE; ++at)
      into[at] = static_cast<std::uint8_t>(into[at] + into[at - 1]);
  }
  return true;
}

std::optional<Pace> read_pace_message(std::string_view message) {
  // "pace SPEED paused|running RECEIVED"
  auto word = [&message]() {
    // Past the last word this yields empty views, which the checks below refuse, so a message cut
    // short gives nullopt.
    const auto space = message.find(' ');
    const std::string_view first = message.substr(0, space);
    message.remove_prefix(space == std::string_view::npos ? message.size() : space + 1);
    return first;
  };
  if (word() != viewer_says::PACE.text) return std::nullopt;
  Pace pace;
  const std::string_view speed = word();
  if (speed != viewer_says::FULL_SPEED.text) {
    const auto [end, error] = std::from_chars(speed.data(), speed.data() + speed.size(), pace.per_second);
    // The end check refuses trailing characters, as in "30x".
    if (error != std::errc{} || end != speed.data() + speed.size() || pace.per_second == 0) return std::nullopt;
  }
  const std::string_view state = word();
  if (state != viewer_says::PAUSED.text && state != viewer_says::RUNNING.text) return std::nullopt;
  pace.paused = state == viewer_says::PAUSED.text;
  return pace;
}

}  // namespace viewer
