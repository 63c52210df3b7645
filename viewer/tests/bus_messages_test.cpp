// What the publisher and the relays say to each other over NATS, read back as it was written:
// the servers' addresses as the client is given them, a frame as a tab is sent it, the pace; and
// the publisher's outbox, which never grows while the bus is slow or away.

#include <gtest/gtest.h>

#include <cstring>
#include <variant>

#include "deflated_frames.h"
#include "viewer/web/bus/bus_address.h"
#include "viewer/web/bus/bus_messages.h"
#include "viewer/web/bus/bus_outbox.h"

namespace {

using namespace viewer;

TEST(BusAddress, NamesEachServerWithItsPort) {
  const struct {
    const char* given;
    std::vector<std::string> servers;
    // One flag for the whole list: the last row has two nats servers and one tls server, and is
    // true.
    bool tls;
  } cases[] = {
      {"nats://127.0.0.1:4223", {"nats://127.0.0.1:4223"}, false},
      {"nats://bus.example", {"nats://bus.example:4222"}, false},
      {"tls://bus.example:7422", {"tls://bus.example:7422"}, true},
      {"nats://[::1]:4300", {"nats://[::1]:4300"}, false},
      {"nats://[::1]", {"nats://[::1]:4222"}, false},
      {"nats://a:1,nats://b,tls://c:3", {"nats://a:1", "nats://b:4222", "tls://c:3"}, true},
  };
  for (const auto& test : cases) {
    const ParsedBusAddress parsed = parse_bus_address(test.given);
    // Must be an ASSERT, since the lines after it dereference the address.
    ASSERT_TRUE(parsed.address) << test.given << ": " << parsed.problem;
    EXPECT_EQ(parsed.address->servers, test.servers) << test.given;
    EXPECT_EQ(parsed.address->tls, test.tls) << test.given;
  }
}

TEST(BusAddress, RunNamesAreOneTokenOfASubject) {
  for (const char* good : {"plate", "room-2_b", "A1"}) EXPECT_EQ(run_name_problem(good), "") << good;
  // The name becomes the middle token of subjects such as "heatplate.room.frames". To NATS a dot
  // would split it in two, and * and > are wildcards.
  for (const char* bad : {"", "a.b", "a*", ">", "a b", "ä"}) EXPECT_NE(run_name_problem(bad), "") << bad;
  // Every letter here is allowed, so it is the length alone that is refused.
  EXPECT_NE(run_name_problem(std::string(65, 'a')), "");
}

// A frame of known bytes that deflates: a ramp.
std::array<std::uint8_t, FRAME_BYTES> ramp() {
  std::array<std::uint8_t, FRAME_BYTES> frame{};
  // Row number plus a seventh of the column: row 2, column 14 (i = 1014) gives 2 + 2 = 4. Sums
  // past 255 wrap in the cast.
  for (std::size_t i = 0; i < frame.size(); ++i) frame[i] = static_cast<std::uint8_t>(i / 500 + i % 500 / 7);
  return frame;
}

std::vector<std::uint8_t> message_of(const FrameHeader& header, std::span<const std::uint8_t> payload) {
  const FrameHeaderBytes head = frame_header(header);
  std::vector<std::uint8_t> message(head.begin(), head.end());
  message.insert(message.end(), payload.begin(), payload.end());
  return message;
}

TEST(BusFrame, IsReadBackToTheFrameItCarries) {
  const auto frame = ramp();
  const std::vector<std::uint8_t> deflated = deflated_frame(frame);
  // The cut-short case below takes its end 10 bytes before this one's, which an empty vector does
  // not have.
  ASSERT_FALSE(deflated.empty());
  const std::string noise = viewer_test::half_noise_frame(3);
  // A view, not a copy: noise has to outlive it. Its length must be FRAME_BYTES, as the fixed-size
  // span made from it below requires.
  const std::span<const std::uint8_t> noise_bytes(reinterpret_cast<const std::uint8_t*>(noise.data()), noise.size());
  const struct {
    const char* name;
    // The last number is the encoding: 1 goes with the deflated payloads, 0 with the plain ones,
    // and 2 is neither.
    FrameHeader header;
    std::vector<std::uint8_t> payload;
    std::optional<std::vector<std::uint8_t>> bytes;  // nullopt: not a frame
  } cases[] = {
      {"deflated", {7, 4000, 9, 1}, deflated, std::vector<std::uint8_t>(frame.begin(), frame.end())},
      {"plain",
       {8, 0, 8, 0},
       std::vector<std::uint8_t>(frame.begin(), frame.end()),
       std::vector<std::uint8_t>(frame.begin(), frame.end())},
      {"half noise, deflated",
       {9, 1, 2, 1},
       deflated_frame(std::span<const std::uint8_t, FRAME_BYTES>(noise_bytes)),
       std::vector<std::uint8_t>(noise_bytes.begin(), noise_bytes.end())},
      {"deflated, cut short",
       {7, 0, 0, 1},
       std::vector<std::uint8_t>(deflated.begin(), deflated.end() - 10),
       std::nullopt},
      {"plain, a byte short", {7, 0, 0, 0}, std::vector<std::uint8_t>(frame.begin(), frame.end() - 1), std::nullopt},
      {"an encoding unknown", {7, 0, 0, 2}, deflated, std::nullopt},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.name);
    const std::vector<std::uint8_t> message = message_of(test.header, test.payload);
    const std::optional<BusFrame> read = read_bus_frame(message);
    std::array<std::uint8_t, FRAME_BYTES> bytes{};
    // Either step may refuse a message, and the table does not say which. The && keeps an empty
    // read from being dereferenced.
    const bool whole = read && frame_bytes_of(*read, bytes);
    // Checked both ways, so past the continue test.bytes is known to hold a frame to compare with.
    ASSERT_EQ(whole, test.bytes.has_value());
    if (!whole) continue;
    EXPECT_EQ(read->header.frame_number, test.header.frame_number);
    EXPECT_EQ(read->header.server_rate, test.header.server_rate);
    EXPECT_EQ(read->header.frames_read, test.header.frames_read);
    EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), test.bytes->begin()));
  }
  // One byte short of a header, so there is nothing to read even before the payload.
  EXPECT_FALSE(read_bus_frame(std::vector<std::uint8_t>(FRAME_HEADER_BYTES - 1)));
}

TEST(BusPace, IsReadBackFromThePaceMessage) {
  for (const Pace pace : {Pace{0, false}, Pace{0, true}, Pace{30, false}, Pace{1000, true}, Pace{PACE_MAX, false}}) {
    // The 1234 only fills the message's last place; what is read back is compared by rate and
    // pause alone.
    const std::optional<Pace> read = read_pace_message(pace_message(pace, 1234));
    ASSERT_TRUE(read) << pace_message(pace, 1234);
    EXPECT_EQ(read->per_second, pace.per_second);
    EXPECT_EQ(read->paused, pace.paused);
  }
  // Each is wrong in its own way: another kind of message, nothing after the first word, a rate
  // written as 0, a rate that is no number, and a word that is neither running nor paused.
  for (const char* other : {"state running", "pace", "pace 0 running 1", "pace fast running 1", "pace 10 resting 1"}) {
    EXPECT_FALSE(read_pace_message(other)) << other;
  }
}

TEST(BusSubjects, AreThoseOfOneRun) {
  const BusSubjects subjects("room");
  EXPECT_EQ(subjects.frames, "heatplate.room.frames");
  // The message's first word ends the subject, so each pace message has the same subject whatever
  // its numbers, and the * below, which stands for one token, covers it.
  EXPECT_EQ(subjects.standing_of("pace 10 paused 3"), "heatplate.room.standing.pace");
  EXPECT_EQ(subjects.standing_all, "heatplate.room.standing.*");
  EXPECT_EQ(subjects.hello, "heatplate.room.hello");
  EXPECT_EQ(subjects.steer, "heatplate.room.steer");
  EXPECT_EQ(subjects.history, "heatplate.room.history");
}

// Only the number is set, as that is all the outbox test tells frames apart by.
BusOutbox::Frame frame_numbered(std::uint64_t number) {
  BusOutbox::Frame frame;
  frame.frame.number = number;
  return frame;
}

// Texts go before frames; of the frames the newest are kept, of the standing messages the newest
// of each subject; once closed, what waits is handed out, then nothing.
TEST(BusOutbox, KeepsTheNewestAndNeverGrows) {
  BusOutbox outbox;
  // Three more than are kept, so 1, 2 and 3 are pushed out and 4 is the oldest left.
  for (std::uint64_t number = 1; number <= BUS_FRAMES_WAITING + 3; ++number) outbox.put_frame(frame_numbered(number));
  outbox.put_standing("s.state", std::make_shared<const std::string>("state connecting"));
  outbox.put_standing("s.pace", std::make_shared<const std::string>("pace 10 running 1"));
  // Replaces the waiting "state connecting" but keeps its place: it still comes out ahead of
  // s.pace, which was put in before this newer text.
  outbox.put_standing("s.state", std::make_shared<const std::string>("state running"));
  outbox.put_answer("inbox.1", "notice info queued");
  // Closed before anything is taken, so that the loop below comes to an end: take() gives nothing
  // once a closed outbox is empty.
  outbox.close();
  outbox.put_frame(frame_numbered(100));  // after the close: taken in no more

  std::vector<std::string> texts;
  std::vector<std::uint64_t> frames;
  while (const auto item = outbox.take()) {
    if (const auto* text = std::get_if<BusOutbox::Text>(&*item)) {
      texts.push_back(text->subject + " " + *text->text);
    } else {
      frames.push_back(std::get<BusOutbox::Frame>(*item).frame.number);
    }
  }
  EXPECT_EQ(texts, (std::vector<std::string>{"s.state state running", "s.pace pace 10 running 1",
                                             "inbox.1 notice info queued"}));
  std::vector<std::uint64_t> newest;
  for (std::uint64_t number = 4; number <= BUS_FRAMES_WAITING + 3; ++number) newest.push_back(number);
  EXPECT_EQ(frames, newest);
  // Frames 1 to 3 only: number 100, refused after the close, is not counted as dropped.
  EXPECT_EQ(outbox.frames_dropped(), 3U);
}

}  // namespace
