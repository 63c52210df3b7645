// A cross build (32-bit Windows under wine, 64-bit ARM Linux under qemu) against the
// native x86-64 build: the same frames, byte for byte, and the same bits in every cell
// after a long run with spots.
//
// HEATPLATE_SERVER (through HEATPLATE_SERVER_LAUNCHER) and HEATPLATE_CROSS_GRID_DIGEST
// are the cross build's programs; HEATPLATE_REFERENCE_SERVER and HEATPLATE_GRID_DIGEST
// the native ones.
#include <gtest/gtest.h>

#include <cstdlib>
#include <stdexcept>
#include <string>
#include <string_view>

#include "support/session.h"
#include "support/test_text.h"

namespace harness {
namespace {

std::string environment(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || *value == '\0') throw std::runtime_error(std::string(name) + " is not set");
  return value;
}

// The digest's 3,000 steps take a minute under qemu's emulation, several on a loaded machine.
constexpr auto DIGEST_LIMIT = 240s;

TEST(CrossPlatform, FirstFramesAreTheSameBytesAsTheNativeBuilds) {
  constexpr std::size_t FRAMES = 100;
  FrameClient::Options options;
  options.keep_first = FRAMES;
  Session native_run({environment("HEATPLATE_REFERENCE_SERVER")}, options);
  Session cross_run(options);
  ASSERT_TRUE(native_run.client->wait_frames(FRAMES, STARTUP_LIMIT));
  ASSERT_TRUE(cross_run.client->wait_frames(FRAMES, STARTUP_LIMIT));
  for (std::size_t k = 0; k < FRAMES; ++k) {
    const std::size_t at = first_difference(native_run.client->frame(k), cross_run.client->frame(k));
    ASSERT_EQ(at, std::string::npos) << "frame " << k << " differs at row " << at / 500 << ", column " << at % 500;
  }
  native_run.stop_and_check();
  cross_run.stop_and_check();
}

// "grid HEX16\nframe HEX16\n": what the digest program prints.
bool is_digest_text(std::string_view text) {
  auto take_line = [&](std::string_view name) {
    if (!text.starts_with(name)) return false;
    text.remove_prefix(name.size());
    constexpr std::size_t DIGITS = 16;
    if (text.size() <= DIGITS || text[DIGITS] != '\n') return false;
    for (const char c : text.substr(0, DIGITS))
      if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    text.remove_prefix(DIGITS + 1);
    return true;
  };
  return take_line("grid ") && take_line("frame ") && text.empty();
}

TEST(CrossPlatform, GridDigestAfterStepsAndSpotsIsTheNativeBuilds) {
  ChildProcess native_digest({environment("HEATPLATE_GRID_DIGEST")});
  ChildProcess cross_digest(launched_command(SERVER, environment("HEATPLATE_CROSS_GRID_DIGEST")));
  EXPECT_EQ(native_digest.wait_exit(STARTUP_LIMIT), std::optional<int>(0));
  EXPECT_EQ(cross_digest.wait_exit(DIGEST_LIMIT), std::optional<int>(0));
  EXPECT_TRUE(is_digest_text(native_digest.output())) << native_digest.output();
  EXPECT_EQ(cross_digest.output(), native_digest.output());
}

}  // namespace
}  // namespace harness
