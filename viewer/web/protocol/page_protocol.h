#pragma once
// The page's protocol, as wire/wire.h is the server's wire: the words, the frame header, the
// limits, a builder for each message the viewer sends and the parser of what a page sends.
// The page takes the same numbers and words from the module page_protocol_module() writes
// (served as /page-protocol.js), so that a change is made here alone.
//
// Page to viewer, text: "ready" (it has drawn a frame and wants the next) | "cap N" | "cap off"
//   | "frames deflated|plain" | "spot COLUMN ROW TEMPERATURE" | "end"
//   | "pace run|pause|step|speed N|speed full|seek FRAME"
//   | "history COLUMN ROW" (a recording's: the cell's value in each of its frames).
// Viewer to page, text: "role steer|watch" (first) | "recording FRAMES NAME" (a recording is
//   replayed: no server, no steering of one) | "state NAME DETAIL" | "state stalled SECONDS DETAIL"
//   | "notice info|error TEXT" | "pace SPEED paused|running RECEIVED" | "history COLUMN ROW VALUES"
//   (the values in base64, a byte a frame); binary: a FrameHeader, then the frame's bytes in the
//   header's encoding (as the server sent them, or deflated).

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "viewer/run/pace.h"
#include "viewer/run/server_commands.h"
#include "wire/wire.h"

namespace viewer {

// A word of the protocol and the name the page's module gives it.
struct ProtocolWord {
  std::string_view page_name;
  std::string_view text;
};

// What a page sends.
namespace page_says {
inline constexpr ProtocolWord ASK_FRAME{"askFrame", "ready"};
inline constexpr ProtocolWord CAP_FRAMES{"capFrames", "cap"};
inline constexpr ProtocolWord NO_CAP{"noCap", "off"};
inline constexpr ProtocolWord FRAME_FORM{"frameForm", "frames"};
inline constexpr ProtocolWord DEFLATED{"deflated", "deflated"};
inline constexpr ProtocolWord PLAIN{"plain", "plain"};
inline constexpr ProtocolWord PAINT_SPOT{"paintSpot", "spot"};
inline constexpr ProtocolWord END_RUN{"endRun", "end"};
inline constexpr ProtocolWord SET_PACE{"setPace", "pace"};
inline constexpr ProtocolWord RUN{"run", "run"};
inline constexpr ProtocolWord PAUSE{"pause", "pause"};
inline constexpr ProtocolWord STEP{"step", "step"};
inline constexpr ProtocolWord SPEED{"speed", "speed"};
inline constexpr ProtocolWord FULL_SPEED{"fullSpeed", "full"};
inline constexpr ProtocolWord SEEK{"seek", "seek"};
inline constexpr ProtocolWord ASK_HISTORY{"askHistory", "history"};
inline constexpr ProtocolWord ALL[] = {ASK_FRAME,  CAP_FRAMES, NO_CAP,   FRAME_FORM, DEFLATED, PLAIN,
                                       PAINT_SPOT, END_RUN,    SET_PACE, RUN,        PAUSE,    STEP,
                                       SPEED,      FULL_SPEED, SEEK,     ASK_HISTORY};
}  // namespace page_says

// What the viewer sends.
namespace viewer_says {
inline constexpr ProtocolWord ROLE{"role", "role"};
inline constexpr ProtocolWord STEER{"steer", "steer"};
inline constexpr ProtocolWord WATCH{"watch", "watch"};
inline constexpr ProtocolWord STATE{"state", "state"};
inline constexpr ProtocolWord CONNECTING{"connecting", "connecting"};
inline constexpr ProtocolWord RUNNING_STATE{"runningState", "running"};
inline constexpr ProtocolWord STALLED{"stalled", "stalled"};
inline constexpr ProtocolWord STOPPING{"stopping", "stopping"};
inline constexpr ProtocolWord ENDED{"ended", "ended"};
inline constexpr ProtocolWord NOTICE{"notice", "notice"};
inline constexpr ProtocolWord INFO_NOTICE{"infoNotice", "info"};
inline constexpr ProtocolWord ERROR_NOTICE{"errorNotice", "error"};
inline constexpr ProtocolWord PACE{"pace", "pace"};
inline constexpr ProtocolWord FULL_SPEED = page_says::FULL_SPEED;
inline constexpr ProtocolWord PAUSED{"paused", "paused"};
inline constexpr ProtocolWord RUNNING{"running", "running"};
inline constexpr ProtocolWord RECORDING{"recording", "recording"};
inline constexpr ProtocolWord HISTORY{"history", "history"};
inline constexpr ProtocolWord REPLAYING{"replaying", "replaying"};  // the state while a recording is replayed
inline constexpr ProtocolWord ALL[] = {ROLE,       STEER,  WATCH,     STATE,     CONNECTING,  RUNNING_STATE, STALLED,
                                       STOPPING,   ENDED,  REPLAYING, NOTICE,    INFO_NOTICE, ERROR_NOTICE,  PACE,
                                       FULL_SPEED, PAUSED, RUNNING,   RECORDING, HISTORY};
}  // namespace viewer_says

// The longest message a page sends: a few short words. Anything longer is not from it.
inline constexpr std::size_t PAGE_MESSAGE_LIMIT = 256;
// What a page may send on the wire toward one message, frame headers, pings and pongs
// included: a message of the longest kind takes a few hundred bytes, however it is framed.
inline constexpr std::size_t PAGE_MESSAGE_WIRE_BUDGET = 64 * 1024;
// The highest frame cap a page may ask for; above a display's rate a cap changes nothing.
inline constexpr int FRAME_CAP_LIMIT = 1000;
// PACE_MAX (pace.h) bounds "speed N"; SPOT_VALUE_MIN..SPOT_VALUE_MAX (wire/wire.h) a spot's numbers.

// What a page may do, told to it first.
enum class Role { steer, watch };
// What the page shows of the server. stalled: connected, but nothing sent for STALL_AFTER;
// replaying: there is no server, the frames come from a recording.
enum class ServerState { connecting, running, stalled, stopping, ended, replaying };
enum class NoticeLevel { info, error };

// How a frame's bytes follow its header. deflated: each row as steps (its first byte as it is,
// every other one less the byte before it, modulo 256), then raw deflate (RFC 1951, no zlib
// header): the steps of a smooth field are mostly small, and deflate shorter than its bytes
// do. A page is sent deflated frames once it asks for them ("frames deflated"), and then each
// one in whichever form is shorter: a frame of noise goes plain.
enum class FrameEncoding { plain = 0, deflated = 1 };

// The header before each frame's bytes: the fields in the order of FRAME_HEADER_FIELDS, each
// a little-endian IEEE double.
struct FrameHeader {
  double frame_number = 0;  // the server's iteration, 1 for its first frame; or the frame's place in a recording
  double server_rate = 0;   // the server's frames a second; 0 until measured
  double frames_read = 0;   // frames the viewer has read from the server
  double encoding = static_cast<double>(FrameEncoding::plain);  // what follows: a FrameEncoding
};
struct FrameHeaderField {
  std::string_view page_name;
  double FrameHeader::*value;
};
inline constexpr FrameHeaderField FRAME_HEADER_FIELDS[] = {
    {"frameNumber", &FrameHeader::frame_number},
    {"serverRate", &FrameHeader::server_rate},
    {"framesRead", &FrameHeader::frames_read},
    {"encoding", &FrameHeader::encoding},
};
inline constexpr std::size_t FRAME_HEADER_BYTES = std::size(FRAME_HEADER_FIELDS) * sizeof(double);
using FrameHeaderBytes = std::array<unsigned char, FRAME_HEADER_BYTES>;

// The viewer's messages, one builder each.
std::string role_message(Role role);
std::string state_message(ServerState state, std::string_view detail);
// The stalled state, with the whole seconds since the server last sent anything, as the
// message is built: the page counts on from there.
std::string stall_message(std::chrono::seconds quiet, std::string_view detail);
std::string notice_message(NoticeLevel level, std::string_view text);
std::string pace_message(const Pace& pace, std::uint64_t frames_read);
// `name`: the recording's file name, as the page may show it.
std::string recording_message(std::uint64_t frames, std::string_view name);
std::string history_message(int column, int row, std::span<const std::uint8_t> values);
FrameHeaderBytes frame_header(const FrameHeader& header);
// A frame's bytes in FrameEncoding::deflated; empty where that would not be shorter than the
// frame itself (then it goes plain).
std::vector<std::uint8_t> deflated_frame(std::span<const std::uint8_t, FRAME_BYTES> frame);
// A message's first word: of the standing messages (state, pace) only the newest of a kind matters.
std::string_view message_kind(std::string_view message);

// What a page's message asks for: one alternative per message, and BadMessage for one that
// is not a message of the page (what the page is told instead).
struct AskFrame {};
struct CapFrames {
  int per_second;  // 0: no cap
};
struct ChooseFrameForm {
  FrameEncoding encoding;
};
struct PaintSpot {
  SpotRequest spot;
  std::string command;  // as the server reads it
};
struct EndRun {};
struct ChangePace {
  enum class Action { run, pause, step, set_speed, seek };
  Action action;
  std::uint32_t per_second = 0;  // for set_speed; 0: full speed
  std::uint64_t position = 0;    // for seek: a recording's frame, 1 for its first
};
struct AskHistory {
  int column;
  int row;
};
struct BadMessage {
  std::string why;
};
using PageRequest =
    std::variant<AskFrame, CapFrames, ChooseFrameForm, PaintSpot, EndRun, ChangePace, AskHistory, BadMessage>;

struct ParsedMessage {
  PageRequest request;
  bool steers;  // changes the run (refused from a watch-only page) rather than this tab alone
};
// `text`: the message came as text, as the page sends every one; a binary message is refused.
ParsedMessage parse_page_message(std::string_view message, bool text = true);

// The module the page imports: the numbers and words above, as JavaScript.
const std::string& page_protocol_module();

}  // namespace viewer
