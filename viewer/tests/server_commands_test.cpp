// Spot commands as the server reads them: "$" and three fields of three characters.

#include <gtest/gtest.h>

#include "viewer/run/server_commands.h"

namespace {

using viewer::form_raw_command;
using viewer::form_spot_command;
using viewer::SpotRequest;

// A minus sign takes one of a field's three characters and zeros fill between it and the digits,
// so -5 becomes "-05"; that is why the range runs from -99 to 999.
TEST(SpotForm, FormsThreeZeroFilledFieldsWithTheirSigns) {
  const struct {
    SpotRequest spot;
    const char* text;
  } cases[] = {
      {{250, 240, 200}, "$250240200"}, {{5, 7, 90}, "$005007090"},      {{-5, 100, 50}, "$-05100050"},
      {{0, 0, 0}, "$000000000"},       {{-99, -99, -99}, "$-99-99-99"}, {{999, 999, 999}, "$999999999"},
      {{499, -1, -9}, "$499-01-09"},
  };
  for (const auto& c : cases) {
    const auto formed = form_spot_command(c.spot);
    EXPECT_TRUE(formed.ok()) << formed.error;
    EXPECT_EQ(formed.text, c.text);
    // One "$" and three fields of three make 10, whatever the signs.
    EXPECT_EQ(formed.text.size(), 10u);
  }
}

TEST(SpotForm, RefusesWhatThreeCharactersCannotHold) {
  // Each case puts one field just past a limit, so the error must name that field. The lowest int
  // is written as a subtraction because 2147483648 itself does not fit a 32-bit int.
  const struct {
    SpotRequest spot;
    const char* error;
  } cases[] = {
      {{1000, 0, 0}, "column 1000 is out of range -99..999"},
      {{0, -100, 0}, "row -100 is out of range -99..999"},
      {{0, 0, 1000}, "temperature 1000 is out of range -99..999"},
      {{0, 0, -2147483647 - 1}, "temperature -2147483648 is out of range -99..999"},
  };
  for (const auto& c : cases) {
    const auto formed = form_spot_command(c.spot);
    EXPECT_FALSE(formed.ok());
    // A refused spot leaves no partial command behind.
    EXPECT_TRUE(formed.text.empty());
    EXPECT_EQ(formed.error, c.error);
  }
}

// Raw text gets no "$" or padding; lengths 100 and 101 pin the upper limit.
TEST(RawForm, TakesOneToAHundredBytes) {
  EXPECT_EQ(form_raw_command("end").text, "end");
  EXPECT_TRUE(form_raw_command(std::string(100, 'x')).ok());
  EXPECT_FALSE(form_raw_command("").ok());
  EXPECT_EQ(form_raw_command(std::string(101, 'x')).error, "a command has at most 100 bytes, this one has 101");
}

}  // namespace
