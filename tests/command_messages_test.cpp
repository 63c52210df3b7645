// Command messages through the receiver's own handling: what each receive does to the
// last spot, the grid and the stop decision.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <random>
#include <string>

#include "grid/grid.h"
#include "link/commands.h"
#include "link/link.h"
#include "link/receive_handling.h"

namespace {

// One row of the table: the raw bytes of a single receive and the state that must hold after it.
// The bytes are a std::string so that its size gives the length, which lets a row carry zero bytes
// in the middle.
struct MessageCase {
  const char* name;
  std::string bytes;
  // When false, no cell of the grid may change.
  bool paints;
  SpotCommand after;  // the last spot after the message, starting from {11, 22, 33}
  ReceiveOutcome outcome;
};

using namespace std::string_literals;

// Each number skips leading white space, then takes at most three characters, a sign among them:
// "$-05+10-99" gives -5, 10 and -99. The first number that cannot be read ends the parse, and it
// and those after it keep their old values: "$12-a45678" gives 12, then "-a" fails, so 22 and 33
// stay. Nine bytes are too short for a spot, while ten paint even when no number is read.
const MessageCase message_cases[] = {
    {"plain", "$250240200", true, {250, 240, 200}, ReceiveOutcome::keep_receiving},
    {"zero_filled", "$005007090", true, {5, 7, 90}, ReceiveOutcome::keep_receiving},
    {"blanks_before_numbers", "$  5  7 90", true, {5, 7, 90}, ReceiveOutcome::keep_receiving},
    {"every_white_space", "$\t5\n\v7\f\r90", true, {5, 7, 90}, ReceiveOutcome::keep_receiving},
    {"signs_count_in_the_width", "$-05+10-99", true, {-5, 10, -99}, ReceiveOutcome::keep_receiving},
    {"twelve_digits", "$123456789012", true, {123, 456, 789}, ReceiveOutcome::keep_receiving},
    {"letters_keep_the_rest", "$123abcdef", true, {123, 22, 33}, ReceiveOutcome::keep_receiving},
    {"sign_without_digit", "$12-a45678", true, {12, 22, 33}, ReceiveOutcome::keep_receiving},
    {"short_numbers", "$1 2 3     ", true, {1, 2, 3}, ReceiveOutcome::keep_receiving},
    {"zero_byte_ends_the_text",
     "$1\0"
     "2345678"s,
     true,
     {1, 22, 33},
     ReceiveOutcome::keep_receiving},
    {"nothing_after_dollar", "$         ", true, {11, 22, 33}, ReceiveOutcome::keep_receiving},
    {"nine_bytes", "$25024020", false, {11, 22, 33}, ReceiveOutcome::keep_receiving},
    {"blank_before_dollar", " $25024020", false, {11, 22, 33}, ReceiveOutcome::keep_receiving},
    {"two_commands_merged", "$250240200$001001001", true, {250, 240, 200}, ReceiveOutcome::keep_receiving},
    {"end", "end", false, {11, 22, 33}, ReceiveOutcome::stop_received},
    {"end_zero_more", "end\0xyz"s, false, {11, 22, 33}, ReceiveOutcome::stop_received},
    {"end_line_end", "end\n", false, {11, 22, 33}, ReceiveOutcome::keep_receiving},
    {"end_blank", "end ", false, {11, 22, 33}, ReceiveOutcome::keep_receiving},
    {"capitals", "END", false, {11, 22, 33}, ReceiveOutcome::keep_receiving},
    {"end_after_spot", "$250240200end", true, {250, 240, 200}, ReceiveOutcome::keep_receiving},
    {"garbage", "hello", false, {11, 22, 33}, ReceiveOutcome::keep_receiving},
};

class CommandMessage : public ::testing::TestWithParam<MessageCase> {};

TEST_P(CommandMessage, ChangesWhatItShould) {
  const MessageCase& c = GetParam();
  // Zero-filled, so the copied text is followed by a zero byte. A new row must fit in
  // COMMAND_CAPACITY bytes.
  char area[COMMAND_CAPACITY + 1] = {};
  std::memcpy(area, c.bytes.data(), c.bytes.size());
  SpotCommand spot{11, 22, 33};
  // No painting row has the temperature -5, so a cell that no longer holds it was painted.
  current_grid.fill(-5.0);

  const ReceiveOutcome outcome = handle_received_message(area, static_cast<int>(c.bytes.size()), spot);

  EXPECT_EQ(outcome, c.outcome);
  EXPECT_EQ(spot.spot_x, c.after.spot_x);
  EXPECT_EQ(spot.spot_y, c.after.spot_y);
  EXPECT_EQ(spot.spot_temperature, c.after.spot_temperature);
  int painted = 0;
  for (double t : current_grid) painted += t != -5.0;
  if (c.paints) {
    // A centre outside the grid, such as x = -5 in the signs row, has no cell to look up, so such
    // a row checks just the outcome and the spot.
    const bool centre_in_grid =
        c.after.spot_x >= 0 && c.after.spot_x < GRID_SIZE && c.after.spot_y >= 0 && c.after.spot_y < GRID_SIZE;
    if (centre_in_grid) {
      EXPECT_GT(painted, 0);
      // The row is y and the column is x.
      EXPECT_EQ(current_grid[cell_index(c.after.spot_y, c.after.spot_x)],
                static_cast<double>(c.after.spot_temperature));
    }
  } else {
    EXPECT_EQ(painted, 0);
  }
}

// The row's name becomes part of the test's name, so it must be unique and hold only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Table, CommandMessage, ::testing::ValuesIn(message_cases),
                         [](const auto& info) { return std::string(info.param.name); });

// A count of 0 is recv's orderly close and -1 its failure; both must end the receiver, whatever
// the area holds.
TEST(CommandMessage, ClosedAndFailedReceivesEndTheReceiver) {
  char area[COMMAND_CAPACITY + 1] = {};
  SpotCommand spot;
  EXPECT_EQ(handle_received_message(area, 0, spot), ReceiveOutcome::link_closed);
  EXPECT_EQ(handle_received_message(area, -1, spot), ReceiveOutcome::link_closed);
}

// The parse must read exactly what the C library's scanf reads with the same format,
// over random short texts drawn from the characters that matter.
TEST(SpotParse, AgreesWithScanfOnRandomTexts) {
  const char alphabet[] = "0123456789+- \t\nx$";
  std::mt19937 random(99);
  // The bounds are inclusive and sizeof counts the closing zero: 18 bytes, so the last index is
  // 16, the '$'.
  std::uniform_int_distribution<int> pick(0, sizeof alphabet - 2);
  // At most '$', 14 characters and the closing zero: 16 of the 20 bytes of text.
  std::uniform_int_distribution<int> length(0, 14);
  for (int round = 0; round < 200000; ++round) {
    char text[20] = "$";
    const int n = length(random);
    for (int k = 1; k <= n; ++k) text[k] = alphabet[pick(random)];
    text[n + 1] = '\0';

    SpotCommand ours{7, 8, 9};
    parse_spot_command(text, ours);
    // The same start values as in ours, since sscanf leaves a number it did not reach untouched
    // and the parse must do likewise.
    int x = 7, y = 8, t = 9;
    std::sscanf(text, "$%03d%03d%03d", &x, &y, &t);
    ASSERT_EQ(ours.spot_x, x) << '"' << text << '"';
    ASSERT_EQ(ours.spot_y, y) << '"' << text << '"';
    ASSERT_EQ(ours.spot_temperature, t) << '"' << text << '"';
  }
}

}  // namespace
