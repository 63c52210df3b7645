// Runs the grid through a fixed sequence of steps and spots and prints a 64-bit digest of
// every bit of the live grid, and one of its frame. A frame keeps only a byte of each
// cell, so x87 arithmetic or another order of additions can leave every frame right and
// the cells wrong in their last bits; the digest shows such a difference. The builds for
// every platform must print the same two lines.
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "grid/grid.h"
#include "platform/console.h"

namespace {

struct Spot {
  int step;  // painted before this step
  std::int32_t x;
  std::int32_t y;
  std::int32_t temperature;
};

// Interior spots, spots clipped at every edge and corner, negative and three-digit
// temperatures, and spots painted over one another.
constexpr Spot spots[] = {
    {0, 250, 240, 200},   {10, 5, 7, 90},        {25, -5, 100, 50},    {40, 497, 3, 999},   {60, 499, 499, -99},
    {75, 0, 250, 0},      {90, 120, 498, 777},   {120, 250, 245, -50}, {300, 30, 30, 500},  {301, 33, 33, 1},
    {750, 400, 100, 123}, {1200, 250, 250, 999}, {1800, -3, -3, 300},  {2400, 260, 0, 640}, {2999, 100, 400, 42},
};
constexpr int STEPS = 3000;

std::uint64_t fnv1a(const void* data, std::size_t size) {
  const auto* bytes = static_cast<const unsigned char*>(data);
  std::uint64_t hash = 14695981039346656037ull;
  for (std::size_t k = 0; k < size; ++k) {
    hash ^= bytes[k];
    hash *= 1099511628211ull;
  }
  return hash;
}

}  // namespace

int main() {
  (void)use_binary_console();
  init_grid();
  std::size_t next = 0;
  for (int step = 0; step < STEPS; ++step) {
    for (; next < std::size(spots) && spots[next].step == step; ++next)
      paint_spot(spots[next].x, spots[next].y, spots[next].temperature);
    relax_step();
  }
  encode_frame();
  // The bits of each double in a fixed byte order, whatever the host's.
  static unsigned char bits[GRID_CELLS * 8];
  for (std::size_t k = 0; k < GRID_CELLS; ++k) {
    std::uint64_t word;
    std::memcpy(&word, &current_grid[k], sizeof word);
    for (int b = 0; b < 8; ++b) bits[k * 8 + static_cast<std::size_t>(b)] = static_cast<unsigned char>(word >> (8 * b));
  }
  std::printf("grid %016" PRIx64 "\n", fnv1a(bits, sizeof bits));
  std::printf("frame %016" PRIx64 "\n", fnv1a(frame_buffer.data(), frame_buffer.size()));
  return 0;
}
