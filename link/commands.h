#pragma once
// The client's two commands as the receiver reads them: the spot's numbers and their
// parse, and the stop.

#include <cstdint>

struct SpotCommand {
  std::int32_t spot_x = 0;            // column of the spot's centre
  std::int32_t spot_y = 0;            // row of the spot's centre
  std::int32_t spot_temperature = 0;  // temperature painted into the spot
};

// Reads `text` as the scan format SPOT_COMMAND_FORMAT ("$%03d%03d%03d") does into spot_x, spot_y and
// spot_temperature: after the dollar sign, each number skips white space and then takes
// at most three characters, an optional sign counting as one. The first number that has
// no digit ends the parse; it and the numbers after it keep their earlier values.
// Returns how many numbers were read.
int parse_spot_command(const char* text, SpotCommand& spot);

// The stop command: exactly the text STOP_COMMAND, up to its terminating zero. The one
// test of "end": the receiver ends on it and the loop stops on it.
bool is_stop_command(const char* text);
