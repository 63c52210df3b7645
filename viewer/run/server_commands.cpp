/*
 * Turns a spot request or a script's text into the message to send, or into an error with the text
 * left empty; the first check that fails gives the error.
 */
#include "viewer/run/server_commands.h"

#include <cstdio>

#include "wire/wire.h"

namespace viewer {

namespace {

std::string out_of_range(const char* what, int value) {
  return std::string(what) + " " + std::to_string(value) + " is out of range " + std::to_string(SPOT_VALUE_MIN) + ".." +
         std::to_string(SPOT_VALUE_MAX);
}

}  // namespace

FormedCommand form_spot_command(const SpotRequest& spot) {
  const struct {
    const char* name;
    int value;
  } fields[] = {{"column", spot.column}, {"row", spot.row}, {"temperature", spot.temperature}};
  for (const auto& field : fields) {
    // Checked before formatting because the format's width is only a minimum: 1000 would print as
    // four characters and shift whatever follows it.
    if (field.value < SPOT_VALUE_MIN || field.value > SPOT_VALUE_MAX)
      return {{}, out_of_range(field.name, field.value)};
  }
  // "%03d" zero-fills to three characters and counts the sign among them: -5 is "-05".
  char text[16];
  // "$" and three fields of three make 10 characters, 11 bytes with the closing zero.
  std::snprintf(text, sizeof text, SPOT_COMMAND_FORMAT, spot.column, spot.row, spot.temperature);
  return {text, {}};
}

FormedCommand form_raw_command(std::string_view text) {
  if (text.empty()) return {{}, "a command cannot be empty"};
  if (text.size() > static_cast<std::size_t>(COMMAND_CAPACITY)) {
    return {{},
            "a command has at most " + std::to_string(COMMAND_CAPACITY) + " bytes, this one has " +
                std::to_string(text.size())};
  }
  // Copied, so the command does not depend on the caller's buffer.
  return {std::string(text), {}};
}

}  // namespace viewer
