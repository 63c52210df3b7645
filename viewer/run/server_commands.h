#pragma once
// Forming the commands the server understands. A spot command is "$" and three numbers of
// three characters each, zero-filled, with a sign where negative (column -5 is "-05"):
// column, row, temperature. Three characters hold SPOT_VALUE_MIN..SPOT_VALUE_MAX
// (wire/wire.h), so a value outside that range cannot be written and is refused here, never sent.

#include <string>
#include <string_view>

#include "wire/wire.h"

namespace viewer {

struct SpotRequest {
  int column;
  int row;
  int temperature;
};

// The message to send, or why there is none (then `text` is empty).
struct FormedCommand {
  std::string text;
  std::string error;
  bool ok() const { return error.empty(); }
};

FormedCommand form_spot_command(const SpotRequest& spot);

// A command given as text (from a script): any 1..COMMAND_CAPACITY bytes.
FormedCommand form_raw_command(std::string_view text);

}  // namespace viewer
