/*
 * Holds both directions of the talk between page and viewer. Incoming text is matched by its first
 * word against a table whose rows name the parser for the rest; bad input becomes a BadMessage
 * with a reason, not an exception. Outgoing messages are words joined by single spaces, while
 * frames get a binary header and, if wanted, a deflated body. The page's own module is generated
 * from the same constants and tables, so a word or field changed there changes for both sides.
 */
#include "viewer/web/protocol/page_protocol.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cstring>

#include "viewer/web/protocol/base64.h"
#include "viewer/web/protocol/js_literal.h"
#include "viewer/web/protocol/raw_deflate.h"

namespace viewer {

static_assert(std::endian::native == std::endian::little, "the frame header is written as little-endian doubles");

namespace {

// The space is added even when the second part is empty, so a state message without detail ends in
// a space.
std::string joined(std::string_view first, std::string_view second) {
  std::string text;
  text.reserve(first.size() + 1 + second.size());
  return text.append(first).append(" ").append(second);
}

// The longest part of a page's message quoted back to it.
constexpr std::size_t QUOTE_LIMIT = 40;

// The start of `text`, at most QUOTE_LIMIT bytes, cut between two characters: a text message
// is UTF-8 (the WebSocket refuses one that is not), and so must be the notice that quotes it.
std::string quote_of(std::string_view text) {
  // Steps back while the first byte left out continues a character. If a three-byte character
  // starts at byte 39, the end moves from 40 to 39 and the character is dropped whole. A text of
  // 40 bytes or fewer is not cut.
  std::size_t end = std::min(text.size(), QUOTE_LIMIT);
  while (end > 0 && end < text.size() && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  return std::string(text.substr(0, end));
}

// A whole number after any spaces, ending the text or followed by a space.
bool read_int(std::string_view& rest, int& value) {
  while (rest.starts_with(' ')) rest.remove_prefix(1);
  // Accepts a minus sign but no plus, and fails on a number too large for an int. "12x" is read as
  // 12 and then refused for what follows it. After a failure `rest` may already have moved on, so
  // callers give up at the first one.
  const auto [end, error] = std::from_chars(rest.data(), rest.data() + rest.size(), value);
  if (error != std::errc{}) return false;
  rest.remove_prefix(static_cast<std::size_t>(end - rest.data()));
  return rest.empty() || rest.front() == ' ';
}

// The words are ignored; the parameter is there to fit the table's function pointer.
PageRequest ask_frame(std::string_view) { return AskFrame{}; }

PageRequest cap_frames(std::string_view words) {
  // A cap of 0 stands for no cap inside the viewer, but a page can ask for that only by the word:
  // a written 0 falls to the range check below.
  if (words == page_says::NO_CAP.text) return CapFrames{0};
  std::string_view rest = words;
  int per_second = 0;
  if (read_int(rest, per_second) && rest.empty() && per_second >= 1 && per_second <= FRAME_CAP_LIMIT) {
    return CapFrames{per_second};
  }
  return BadMessage{"A frame cap is a whole number of frames a second from 1 to " + std::to_string(FRAME_CAP_LIMIT) +
                    ", or off"};
}

PageRequest choose_frame_form(std::string_view words) {
  if (words == page_says::DEFLATED.text) return ChooseFrameForm{FrameEncoding::deflated};
  if (words == page_says::PLAIN.text) return ChooseFrameForm{FrameEncoding::plain};
  return BadMessage{"Frames come deflated or plain, not \"" + quote_of(words) + "\""};
}

PageRequest paint_spot(std::string_view words) {
  std::string_view rest = words;
  SpotRequest spot{};
  // Only the form is checked here, three whole numbers and nothing after them. form_spot_command
  // decides whether the spot can be sent, and its reason goes back to the page.
  if (!read_int(rest, spot.column) || !read_int(rest, spot.row) || !read_int(rest, spot.temperature) || !rest.empty()) {
    return BadMessage{"A spot needs three whole numbers: column, row and temperature"};
  }
  FormedCommand formed = form_spot_command(spot);
  if (!formed.ok()) return BadMessage{"Spot not sent: " + formed.error};
  return PaintSpot{spot, std::move(formed.text)};
}

PageRequest end_run(std::string_view) { return EndRun{}; }

PageRequest ask_history(std::string_view words) {
  std::string_view rest = words;
  AskHistory cell{};
  // The range check is what lets the cell be turned into a grid index later without another one.
  if (!read_int(rest, cell.column) || !read_int(rest, cell.row) || !rest.empty() || cell.column < 0 ||
      cell.column >= GRID_SIZE || cell.row < 0 || cell.row >= GRID_SIZE) {
    return BadMessage{"A history is asked for a cell: its column and row, each from 0 to " +
                      std::to_string(GRID_SIZE - 1)};
  }
  return cell;
}

PageRequest change_pace(std::string_view words) {
  using Action = ChangePace::Action;
  if (words == page_says::RUN.text) return ChangePace{Action::run};
  if (words == page_says::PAUSE.text) return ChangePace{Action::pause};
  if (words == page_says::STEP.text) return ChangePace{Action::step};
  const auto space = words.find(' ');
  // The npos test matters: for the bare word, substr(0, npos) also matches, and space + 1 would
  // wrap to 0 and take the word itself for the number.
  if (words.substr(0, space) == page_says::SEEK.text && space != std::string_view::npos) {
    const std::string_view number = words.substr(space + 1);
    std::uint64_t position = 0;
    // Being unsigned, the number may have no sign, and no spaces are skipped here. The end is
    // compared as well, so "7 " and "7x" are both refused.
    const auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), position);
    if (error != std::errc{} || end != number.data() + number.size() || position == 0) {
      return BadMessage{"A frame to go to is a whole number from 1 on"};
    }
    return ChangePace{Action::seek, 0, position};
  }
  if (words.substr(0, space) == page_says::SPEED.text && space != std::string_view::npos) {
    const std::string_view number = words.substr(space + 1);
    // Full speed is held as 0 iterations per second, which is why a written 0 is refused further
    // down.
    if (number == page_says::FULL_SPEED.text) return ChangePace{Action::set_speed, 0};
    std::uint32_t per_second = 0;
    const auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), per_second);
    if (error != std::errc{} || end != number.data() + number.size() || per_second == 0 || per_second > PACE_MAX) {
      return BadMessage{"A speed is \"full\" or a whole number of iterations per second from 1 to " +
                        std::to_string(PACE_MAX)};
    }
    return ChangePace{Action::set_speed, per_second};
  }
  return BadMessage{"The time control does not know \"" + quote_of(words) + "\""};
}

// Each message a page may send: its first word, whether words follow it, whether it steers
// the run, and how its words are read.
struct PageMessageKind {
  ProtocolWord word;
  bool takes_words;
  // The parser only passes this on; the caller compares it with the page's role.
  bool steers;
  PageRequest (*parse)(std::string_view words);
};
// A new message needs a row here and a parser, and its type a case where requests are dispatched.
// The first row that fits is taken.
constexpr PageMessageKind PAGE_MESSAGES[] = {
    {page_says::ASK_FRAME, false, false, ask_frame},
    {page_says::CAP_FRAMES, true, false, cap_frames},
    {page_says::FRAME_FORM, true, false, choose_frame_form},
    {page_says::PAINT_SPOT, true, true, paint_spot},
    {page_says::END_RUN, false, true, end_run},
    {page_says::SET_PACE, true, true, change_pace},
    {page_says::ASK_HISTORY, true, false, ask_history},
};

std::string_view state_name(ServerState state) {
  switch (state) {
    case ServerState::connecting: return viewer_says::CONNECTING.text;
    case ServerState::running: return viewer_says::RUNNING_STATE.text;
    case ServerState::stalled: return viewer_says::STALLED.text;
    case ServerState::stopping: return viewer_says::STOPPING.text;
    case ServerState::ended: return viewer_says::ENDED.text;
    case ServerState::replaying: return viewer_says::REPLAYING.text;
  }
  // Reached only by a value outside the enum, which is then shown as ended.
  return viewer_says::ENDED.text;
}

// The page names are written without quotes, so they must be valid JavaScript property names. The
// comma after the last entry is allowed there.
std::string words_object(std::string_view name, const auto& words) {
  std::string out = "export const " + std::string(name) + " = Object.freeze({";
  for (const ProtocolWord& word : words) {
    out.append(" ").append(word.page_name).append(": ").append(js_string_literal(word.text)).append(",");
  }
  return out + " });\n";
}

}  // namespace

std::string role_message(Role role) {
  return joined(viewer_says::ROLE.text, (role == Role::watch ? viewer_says::WATCH : viewer_says::STEER).text);
}

std::string state_message(ServerState state, std::string_view detail) {
  return joined(joined(viewer_says::STATE.text, state_name(state)), detail);
}

// The seconds form a word of their own between the state and the detail. A negative span is sent
// as 0.
std::string stall_message(std::chrono::seconds quiet, std::string_view detail) {
  return joined(joined(joined(viewer_says::STATE.text, state_name(ServerState::stalled)),
                       std::to_string(std::max<std::chrono::seconds::rep>(quiet.count(), 0))),
                detail);
}

std::string notice_message(NoticeLevel level, std::string_view text) {
  return joined(joined(viewer_says::NOTICE.text,
                       (level == NoticeLevel::error ? viewer_says::ERROR_NOTICE : viewer_says::INFO_NOTICE).text),
                text);
}

std::string pace_message(const Pace& pace, std::uint64_t frames_read) {
  // The reverse of what change_pace reads: 0 goes out as the word for full speed, other values as
  // digits.
  const std::string speed =
      pace.per_second == 0 ? std::string(viewer_says::FULL_SPEED.text) : std::to_string(pace.per_second);
  const std::string_view state = (pace.paused ? viewer_says::PAUSED : viewer_says::RUNNING).text;
  return joined(joined(joined(viewer_says::PACE.text, speed), state), std::to_string(frames_read));
}

std::string recording_message(std::uint64_t frames, std::string_view name) {
  return joined(joined(viewer_says::RECORDING.text, std::to_string(frames)), name);
}

// Base64 has no spaces, so the series stays a single last word however long it is.
std::string history_message(int column, int row, std::span<const std::uint8_t> values) {
  return joined(joined(joined(viewer_says::HISTORY.text, std::to_string(column)), std::to_string(row)),
                to_base64(values));
}

FrameHeaderBytes frame_header(const FrameHeader& header) {
  FrameHeaderBytes bytes{};
  std::size_t at = 0;
  for (const FrameHeaderField& field : FRAME_HEADER_FIELDS) {
    // Copies each double in the machine's own byte order, which the assertion above holds to
    // little-endian. The order of the fields is the table's, the same one whose names are written
    // into the page's module.
    std::memcpy(bytes.data() + at, &(header.*field.value), sizeof(double));
    at += sizeof(double);
  }
  return bytes;
}

std::vector<std::uint8_t> deflated_frame(std::span<const std::uint8_t, FRAME_BYTES> frame) {
  constexpr std::size_t ROW = GRID_SIZE;
  std::vector<std::uint8_t> steps(FRAME_BYTES);
  for (std::size_t row_start = 0; row_start < FRAME_BYTES; row_start += ROW) {
    // Each row starts afresh with its first cell as it is, so a row can be rebuilt without the one
    // before it.
    steps[row_start] = frame[row_start];
    for (std::size_t at = row_start + 1; at < row_start + ROW; ++at) {
      // The step from the cell on the left, modulo 256, so nothing is lost: from 250 to 4 it is
      // 10, and 250 + 10 wraps back to 4. Smooth rows turn into many small, repeated values, which
      // deflate better than the cells themselves.
      steps[at] = static_cast<std::uint8_t>(frame[at] - frame[at - 1]);
    }
  }
  // No more room than the frame itself: what does not fit is not worth sending deflated.
  return raw_deflate(steps, FRAME_BYTES - 1);
}

std::string_view message_kind(std::string_view message) { return message.substr(0, message.find(' ')); }

ParsedMessage parse_page_message(std::string_view message, bool text) {
  // Commands are text: bytes sent as binary are not the page's, whatever they spell.
  if (!text) return {BadMessage{"The viewer takes text messages only, not binary ones"}, true};
  const auto space = message.find(' ');
  const bool has_words = space != std::string_view::npos;
  for (const PageMessageKind& kind : PAGE_MESSAGES) {
    // Words must be there exactly when the row expects them. A known first word with its words
    // missing, or with a space after it where none are taken, therefore ends up as an unknown
    // message.
    if (message.substr(0, space) != kind.word.text || has_words != kind.takes_words) continue;
    return {kind.parse(has_words ? message.substr(space + 1) : std::string_view{}), kind.steers};
  }
  // Nothing the page sends: refused as steering, so that a watch-only page learns no more.
  return {BadMessage{"The viewer does not know the message \"" + quote_of(message) + "\""}, true};
}

const std::string& page_protocol_module() {
  static const std::string text = [] {
    auto number = [](std::string_view name, long long value) {
      return "export const " + std::string(name) + " = " + std::to_string(value) + ";\n";
    };
    std::string out =
        "// Served by the viewer from viewer/web/protocol/page_protocol.h: the page's protocol, in the numbers and\n"
        "// words the viewer itself uses.\n";
    out += number("PLATE_SIDE", GRID_SIZE);
    out += "export const FRAME_HEADER_FIELDS = Object.freeze([";
    for (const FrameHeaderField& field : FRAME_HEADER_FIELDS) out += js_string_literal(field.page_name) + ", ";
    out += "]); // little-endian doubles, in this order\n";
    out += number("FRAME_HEADER_BYTES", FRAME_HEADER_BYTES);
    // The enum's numeric values are written out, so the page compares with the same numbers the
    // viewer uses.
    out += "export const FRAME_ENCODING = Object.freeze({ plain: " +
           std::to_string(static_cast<int>(FrameEncoding::plain)) +
           ", deflated: " + std::to_string(static_cast<int>(FrameEncoding::deflated)) + " });\n";
    out += number("FRAME_CAP_LIMIT", FRAME_CAP_LIMIT);
    out += number("SPOT_VALUE_MIN", SPOT_VALUE_MIN);
    out += number("SPOT_VALUE_MAX", SPOT_VALUE_MAX);
    // The side of the square from its half width, the centre cell counted once: a half width of 2
    // gives 5.
    out += number("SPOT_SIDE", 2 * SPOT_HALF_WIDTH + 1);
    out += words_object("PAGE_SAYS", page_says::ALL);
    out += words_object("VIEWER_SAYS", viewer_says::ALL);
    return out;
  }();
  return text;
}

}  // namespace viewer
