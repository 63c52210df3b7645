// The page's protocol: what each message a page may send asks for, or why it is refused, and
// the messages and frame header the viewer writes.

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <cstring>
#include <string>
#include <variant>

#include "viewer/web/protocol/page_protocol.h"

namespace {

using namespace viewer;

// Checks the page's text and binary protocol by comparing whole values with expected ones. Each
// incoming message goes through parse_page_message, and the variant it yields is put into words by
// described, so that one string comparison covers both which request came out and its fields; the
// steers flag is compared beside it. The viewer's own messages are compared as complete strings,
// and the frame header byte by byte. The tests share no state and need neither a socket nor a
// running viewer.
template <class... Cases>
struct Visitor : Cases... {
  using Cases::operator()...;
};
// Lets Visitor{...} take its template arguments from the lambdas in the braces, whose types have
// no names to write out.
template <class... Cases>
Visitor(Cases...) -> Visitor<Cases...>;

// A request in words, so that a table row can say what its message must yield.
std::string described(const PageRequest& request) {
  // The visitor must accept each alternative of PageRequest, so a new kind of request does not
  // compile here until it has its own lambda. All the lambdas must also return the same type,
  // which is why bare literals are wrapped in std::string.
  return std::visit(
      Visitor{
          [](const AskFrame&) { return std::string("send a frame"); },
          [](const CapFrames& cap) {
            // Zero stands for no cap and comes from "cap off". The message "cap 0" is refused, so
            // the two cannot be confused.
            return cap.per_second == 0 ? std::string("no cap") : "cap " + std::to_string(cap.per_second);
          },
          [](const ChooseFrameForm& form) {
            // The wrap goes round the whole conditional: two literals alone would make this lambda
            // return a const char* and std::visit would not compile.
            return std::string(form.encoding == FrameEncoding::deflated ? "frames deflated" : "frames plain");
          },
          [](const PaintSpot& paint) {
            // Shows both the parsed numbers and the command built from them, so a row checks the
            // padding too: -5, 7 and -99 become $-05007-99, three characters to a number with the
            // minus sign counted.
            return "paint " + std::to_string(paint.spot.column) + "," + std::to_string(paint.spot.row) + "," +
                   std::to_string(paint.spot.temperature) + " as " + paint.command;
          },
          [](const EndRun&) { return std::string("end the run"); },
          [](const ChangePace& change) {
            // There is no default, so a compiler that warns of unhandled enumerators can point out
            // a new action.
            switch (change.action) {
              case ChangePace::Action::run: return std::string("run");
              case ChangePace::Action::pause: return std::string("pause");
              case ChangePace::Action::step: return std::string("step");
              // Full speed is held as 0, so "pace speed full" reads "speed 0" here, while "pace
              // speed 0" itself is refused.
              case ChangePace::Action::set_speed: return "speed " + std::to_string(change.per_second);
              case ChangePace::Action::seek: return "go to frame " + std::to_string(change.position);
            }
            // Reached only if action holds none of the values above; it matches no row, so the
            // comparison fails.
            return std::string("?");
          },
          [](const AskHistory& cell) {
            return "history of " + std::to_string(cell.column) + "," + std::to_string(cell.row);
          },
          [](const BadMessage& bad) { return "refused: " + bad.why; },
      },
      request);
}

// One row: the message as the page sends it, what described must say of the result, and the
// expected steers flag.
struct MessageCase {
  std::string message;
  std::string yields;
  // Expected for refusals as well: a malformed cap or history is not steering, but a message the
  // viewer does not know is, even the bare word "history".
  bool steers;
};

TEST(PageProtocol, EachMessageYieldsItsRequestOrWhyNot) {
  // The expected refusals start with "refused: " because described puts it before the reason. This
  // one ends in a space, ready for the quoted message.
  const std::string unknown = "refused: The viewer does not know the message ";
  const std::string bad_cap = "refused: A frame cap is a whole number of frames a second from 1 to 1000, or off";
  const std::string bad_spot = "refused: A spot needs three whole numbers: column, row and temperature";
  const std::string bad_speed =
      "refused: A speed is \"full\" or a whole number of iterations per second from 1 to 1000000";
  // The upper end is that of an unsigned 64-bit number: 18446744073709551615 is accepted below,
  // and one more is refused rather than wrapped round to 0.
  const std::string bad_seek = "refused: A frame to go to is a whole number from 1 on";
  const std::string bad_history = "refused: A history is asked for a cell: its column and row, each from 0 to 499";
  // The 40 byte limit on a quote counts only the quoted part, not the words before it. After "pace
  // ", 38 letters and a three-byte character make 41 bytes, so the whole character is dropped and
  // 38 bytes are quoted.
  const MessageCase cases[] = {
      {"ready", "send a frame", false},
      {"cap 5", "cap 5", false},
      {"cap 1000", "cap 1000", false},
      {"cap  30", "cap 30", false},
      {"cap off", "no cap", false},
      {"cap 0", bad_cap, false},
      {"cap -3", bad_cap, false},
      {"cap 1001", bad_cap, false},
      {"cap 2.5", bad_cap, false},
      {"cap ", bad_cap, false},
      {"cap 5 6", bad_cap, false},
      {"cap many", bad_cap, false},
      {"frames deflated", "frames deflated", false},
      {"frames plain", "frames plain", false},
      {"frames gzip", "refused: Frames come deflated or plain, not \"gzip\"", false},
      {"frames ", "refused: Frames come deflated or plain, not \"\"", false},
      // Quoted to a whole character, as every refusal is: a notice of invalid UTF-8 closes the tab.
      {"frames 123456789012345678901234567890123456789\xc3\xa9",
       "refused: Frames come deflated or plain, not \"123456789012345678901234567890123456789\"", false},
      {"frames", (unknown + "\"frames\""), true},
      {"spot 250 240 200", "paint 250,240,200 as $250240200", true},
      {"spot -5 7 -99", "paint -5,7,-99 as $-05007-99", true},
      {"spot 0 0 999", "paint 0,0,999 as $000000999", true},
      {"spot  1  2  3", "paint 1,2,3 as $001002003", true},
      {"spot 250 240 1000", "refused: Spot not sent: temperature 1000 is out of range -99..999", true},
      {"spot -100 0 0", "refused: Spot not sent: column -100 is out of range -99..999", true},
      {"spot 250 240", bad_spot, true},
      {"spot 250 240 200 7", bad_spot, true},
      {"spot 250 240 200 ", bad_spot, true},
      {"spot 12.5 3 4", bad_spot, true},
      {"spot a b c", bad_spot, true},
      {"end", "end the run", true},
      {"pace run", "run", true},
      {"pace pause", "pause", true},
      {"pace step", "step", true},
      {"pace speed full", "speed 0", true},
      {"pace speed 30", "speed 30", true},
      {"pace speed 1000000", "speed 1000000", true},
      {"pace speed 0", bad_speed, true},
      {"pace speed 1000001", bad_speed, true},
      {"pace speed -1", bad_speed, true},
      {"pace speed 3x", bad_speed, true},
      {"pace walk", "refused: The time control does not know \"walk\"", true},
      {"pace seek 1", "go to frame 1", true},
      {"pace seek 18446744073709551615", "go to frame 18446744073709551615", true},
      {"pace seek 0", bad_seek, true},
      {"pace seek -2", bad_seek, true},
      {"pace seek 2x", bad_seek, true},
      {"pace seek 18446744073709551616", bad_seek, true},
      {"pace seek ", bad_seek, true},
      {"history 0 0", "history of 0,0", false},
      {"history 499 250", "history of 499,250", false},
      {"history 500 0", bad_history, false},
      {"history 0 -1", bad_history, false},
      {"history 3", bad_history, false},
      {"history 3 4 5", bad_history, false},
      {"history", (unknown + "\"history\""), true},
      // Not a message of the page: refused as steering, so a watch-only page is told no more.
      {"paint", (unknown + "\"paint\""), true},
      {"", (unknown + "\"\""), true},
      {"ready now", (unknown + "\"ready now\""), true},
      {"end now", (unknown + "\"end now\""), true},
      {"cap", (unknown + "\"cap\""), true},
      {"READY", (unknown + "\"READY\""), true},
      {"spot\t1 2 3", (unknown + "\"spot\t1 2 3\""), true},
      {"x123456789012345678901234567890123456789012345678901234567890",
       (unknown + "\"x123456789012345678901234567890123456789\""), true},
      // Quoted to a whole character: "é" would be cut in half at 40 bytes.
      {"x12345678901234567890123456789012345678\xc3\xa9 and more",
       (unknown + "\"x12345678901234567890123456789012345678\""), true},
      {"x1234567890123456789012345678901234567\xc3\xa9 and more",
       (unknown + "\"x1234567890123456789012345678901234567\xc3\xa9\""), true},
      {"pace " + std::string(38, 'w') + "\xe2\x82\xac",
       "refused: The time control does not know \"" + std::string(38, 'w') + "\"", true},
  };
  // EXPECT rather than ASSERT, so one failing row does not hide the rest; the message printed
  // tells which row it was.
  for (const MessageCase& c : cases) {
    const ParsedMessage parsed = parse_page_message(c.message);
    EXPECT_EQ(described(parsed.request), c.yields) << '"' << c.message << '"';
    EXPECT_EQ(parsed.steers, c.steers) << '"' << c.message << '"';
  }
}

TEST(PageProtocol, TheViewersMessagesAreWordsThenWhatTheySay) {
  EXPECT_EQ(role_message(Role::steer), "role steer");
  EXPECT_EQ(role_message(Role::watch), "role watch");
  EXPECT_EQ(state_message(ServerState::stalled, "the server has sent nothing"),
            "state stalled the server has sent nothing");
  // The space after the state stays even when there is nothing to say.
  EXPECT_EQ(state_message(ServerState::connecting, ""), "state connecting ");
  EXPECT_EQ(stall_message(std::chrono::seconds(11), "the server at 127.0.0.1:1800 has sent nothing"),
            "state stalled 11 the server at 127.0.0.1:1800 has sent nothing");
  EXPECT_EQ(notice_message(NoticeLevel::error, "Four probes"), "notice error Four probes");
  EXPECT_EQ(notice_message(NoticeLevel::info, "Spot queued"), "notice info Spot queued");
  // A speed of 0 is written as "full", and the flag chooses between running and paused.
  EXPECT_EQ(pace_message({0, false}, 123), "pace full running 123");
  EXPECT_EQ(pace_message({30, true}, 7), "pace 30 paused 7");
  EXPECT_EQ(state_message(ServerState::replaying, "run.npy"), "state replaying run.npy");
  // The name comes last, so the spaces in it cannot be taken for separators between fields.
  EXPECT_EQ(recording_message(1000, "run of May 1.npy"), "recording 1000 run of May 1.npy");
  const std::uint8_t values[] = {0, 100, 255, 7};
  // The values travel as base64: the bytes 00 64 FF give "AGT/", and the lone 07 gives "Bw" with
  // two padding signs.
  EXPECT_EQ(history_message(12, 499, values), "history 12 499 AGT/Bw==");
  // Standing messages of one kind replace each other while they wait.
  EXPECT_EQ(message_kind(state_message(ServerState::ended, "gone")), "state");
  EXPECT_EQ(message_kind(pace_message({1, true}, 0)), "pace");
}

TEST(PageProtocol, TheFrameHeaderIsItsFieldsAsLittleEndianDoublesInOrder) {
  // 4,000,000,001 is odd and above 2^24, so a header that went through float would lose its last
  // digit; 2345.5 would show a cut to whole numbers.
  const FrameHeaderBytes bytes = frame_header({4'000'000'001.0, 2345.5, 4'000'000'017.0, 1.0});
  // Must stop the test on failure: the loop below reads 32 bytes from the header.
  ASSERT_EQ(bytes.size(), 32u);
  const double expected[] = {4'000'000'001.0, 2345.5, 4'000'000'017.0, 1.0};
  for (std::size_t i = 0; i < std::size(expected); ++i) {
    unsigned char little_endian[8];
    const auto bits = std::bit_cast<std::uint64_t>(expected[i]);
    // Takes the bytes by shifting, lowest first, so the expected order does not depend on the
    // machine running the test: 1.0 is 0x3FF0000000000000 and gives six zero bytes, then F0, 3F.
    for (int b = 0; b < 8; ++b) little_endian[b] = static_cast<unsigned char>(bits >> (8 * b));
    EXPECT_EQ(std::memcmp(bytes.data() + 8 * i, little_endian, 8), 0) << "field " << i;
  }
}

}  // namespace
