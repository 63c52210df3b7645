// The receiver's handling of one receive under a fuzzer: an input is the bytes that one
// receive delivers (0 to COMMAND_CAPACITY of them, zero bytes included), put through the
// print, the parse, the paint and the stop decision exactly as the receiver does. Each
// run checks what the rest of the server relies on:
//   - only a spot command (10 bytes or more, the first one '$') paints, and then exactly
//     the 11 x 11 square around its numbers, clipped to the grid; no other cell changes;
//   - its numbers are what the scan format "$%03d%03d%03d" reads, each in
//     SPOT_VALUE_MIN..SPOT_VALUE_MAX (-99..999), and
//     a number not read keeps its earlier value;
//   - the outcome is a stop exactly when the text up to the first zero byte is "end",
//     and the end of the connection for a receive of no bytes;
//   - the receive area is left as it was, zero-terminated.
// A failed check aborts, which the fuzzer reports as a finding.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "grid/grid.h"
#include "link/commands.h"
#include "link/link.h"
#include "link/receive_handling.h"
#include "wire/wire.h"

namespace {

// No spot paints a fraction, so a cell that holds it has not been painted.
constexpr double UNPAINTED = 0.5;
// The last spot before each input: values a parse that writes what it did not read
// would change.
constexpr SpotCommand EARLIER{17, 23, 31};

// What the live grid holds before every input; compared whole by memcmp, which keeps a
// run fast enough to fuzz under the sanitizers.
TemperatureGrid unpainted_grid;
bool grid_ready = false;

[[noreturn]] void fail(const char* what) {
  std::fprintf(stderr, "receive_message_fuzz: %s\n", what);
  std::abort();
}

void check(bool holds, const char* what) {
  if (!holds) fail(what);
}

bool in_number_range(std::int32_t value) { return value >= SPOT_VALUE_MIN && value <= SPOT_VALUE_MAX; }

// True when the cells [first, last) of the live grid are all unpainted.
bool unpainted(std::size_t first, std::size_t last) {
  return first >= last ||
         std::memcmp(current_grid.data() + first, unpainted_grid.data() + first, (last - first) * sizeof(double)) == 0;
}

struct Square {
  long long first_row, last_row, first_col, last_col;  // inclusive; empty when first > last
};

Square clipped_square(const SpotCommand& spot) {
  constexpr long long half = SPOT_HALF_WIDTH;
  return {std::max<long long>(0, spot.spot_y - half), std::min<long long>(GRID_SIZE - 1, spot.spot_y + half),
          std::max<long long>(0, spot.spot_x - half), std::min<long long>(GRID_SIZE - 1, spot.spot_x + half)};
}

// Checks the grid against the square (or against no paint at all) and puts it back.
void check_and_restore_grid(bool painted, const SpotCommand& spot) {
  const Square square = clipped_square(spot);
  if (!painted || square.first_row > square.last_row || square.first_col > square.last_col) {
    check(unpainted(0, GRID_CELLS), "a cell changed outside any spot");
    return;
  }
  const double temperature = static_cast<double>(spot.spot_temperature);
  const auto row_start = [](long long row) { return static_cast<std::size_t>(row) * GRID_SIZE; };
  check(unpainted(0, row_start(square.first_row)), "a cell above the spot changed");
  check(unpainted(row_start(square.last_row + 1), GRID_CELLS), "a cell below the spot changed");
  for (long long row = square.first_row; row <= square.last_row; ++row) {
    const std::size_t start = row_start(row);
    check(unpainted(start, start + static_cast<std::size_t>(square.first_col)), "a cell left of the spot changed");
    check(unpainted(start + static_cast<std::size_t>(square.last_col) + 1, start + GRID_SIZE),
          "a cell right of the spot changed");
    for (long long col = square.first_col; col <= square.last_col; ++col) {
      double& cell = current_grid[start + static_cast<std::size_t>(col)];
      check(cell == temperature, "a cell of the spot was not painted");
      cell = UNPAINTED;
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > static_cast<std::size_t>(COMMAND_CAPACITY)) return 0;  // no receive delivers more
  if (!grid_ready) {
    unpainted_grid.fill(UNPAINTED);
    current_grid = unpainted_grid;
    grid_ready = true;
  }

  // The receive area as the receiver leaves it: cleared, then filled by the receive.
  char area[COMMAND_CAPACITY + 1] = {};
  if (size > 0) std::memcpy(area, data, size);
  char area_before[COMMAND_CAPACITY + 1];
  std::memcpy(area_before, area, sizeof area);

  SpotCommand spot = EARLIER;
  const int count = static_cast<int>(size);
  const ReceiveOutcome outcome = handle_received_message(area, count, spot);

  check(std::memcmp(area, area_before, sizeof area) == 0 && area[COMMAND_CAPACITY] == '\0', "the receive area changed");

  const bool spot_command = size >= static_cast<std::size_t>(SPOT_COMMAND_BYTES) && data[0] == '$';
  int x = EARLIER.spot_x, y = EARLIER.spot_y, t = EARLIER.spot_temperature;
  if (spot_command) std::sscanf(area, "$%03d%03d%03d", &x, &y, &t);
  check(spot.spot_x == x && spot.spot_y == y && spot.spot_temperature == t,
        "the spot's numbers differ from what the scan format reads");
  check(in_number_range(spot.spot_x) && in_number_range(spot.spot_y) && in_number_range(spot.spot_temperature),
        "a spot number lies outside -99..999");

  check_and_restore_grid(spot_command, spot);

  // Read from the raw bytes, not from the area: "end", then nothing or a zero byte.
  const bool text_is_end =
      size >= 3 && data[0] == 'e' && data[1] == 'n' && data[2] == 'd' && (size == 3 || data[3] == 0);
  const ReceiveOutcome expected = size == 0     ? ReceiveOutcome::link_closed
                                  : text_is_end ? ReceiveOutcome::stop_received
                                                : ReceiveOutcome::keep_receiving;
  check(outcome == expected, "the stop decision is wrong");
  return 0;
}
