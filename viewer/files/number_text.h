#pragma once
// The one reading of a number a user types, on the command line (--port, --frames, --range,
// --isotherms, --spot, ...) and, in the page's JavaScript (page/numbers.js), in the page's
// address and boxes, so that both take the same texts: decimal digits, leading zeros and
// all ("0100" is 100), a sign only where the value may be below zero ("-5", "+5"), and
// nothing else: no blanks, exponents ("1e1"), hexadecimal ("0x10"), fractions or trailing
// text. A number outside its bounds is refused as well, however many digits it has.

#include <cstdint>
#include <optional>
#include <string_view>

namespace viewer {

// The whole number `text` names, from `low` to `high`; nullopt for anything else.
std::optional<std::int64_t> whole_number(std::string_view text, std::int64_t low, std::int64_t high);

// The same for a number that may have a fraction ("0.3", a number of seconds): digits with
// at most one decimal point among or after them.
std::optional<double> decimal_number(std::string_view text, double low, double high);

}  // namespace viewer
