// The Windows build against the Linux build: the same frames, byte for byte, and the
// same bits in every cell after a long run with spots.
//
// HEATPLATE_SERVER (through HEATPLATE_SERVER_LAUNCHER) and HEATPLATE_WINDOWS_GRID_DIGEST
// are the Windows programs; HEATPLATE_REFERENCE_SERVER and HEATPLATE_GRID_DIGEST the
// Linux ones.
#include <gtest/gtest.h>

#include <cstdlib>
#include <regex>
#include <stdexcept>
#include <string>

#include "support/session.h"
#include "support/test_text.h"

namespace harness {
namespace {

std::string environment(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || *value == '\0') throw std::runtime_error(std::string(name) + " is not set");
  return value;
}

TEST(CrossPlatform, FirstFramesAreTheSameBytesOnLinuxAndWindows) {
  constexpr std::size_t FRAMES = 100;
  FrameClient::Options options;
  options.keep_first = FRAMES;
  Session linux_run({environment("HEATPLATE_REFERENCE_SERVER")}, options);
  Session windows_run(options);
  ASSERT_TRUE(linux_run.client->wait_frames(FRAMES, STARTUP_LIMIT));
  ASSERT_TRUE(windows_run.client->wait_frames(FRAMES, STARTUP_LIMIT));
  for (std::size_t k = 0; k < FRAMES; ++k) {
    const std::size_t at = first_difference(linux_run.client->frame(k), windows_run.client->frame(k));
    ASSERT_EQ(at, std::string::npos) << "frame " << k << " differs at row " << at / 500 << ", column " << at % 500;
  }
  linux_run.stop_and_check();
  windows_run.stop_and_check();
}

TEST(CrossPlatform, GridDigestAfterStepsAndSpotsIsTheSameOnLinuxAndWindows) {
  ServerProcess linux_digest({environment("HEATPLATE_GRID_DIGEST")});
  ServerProcess windows_digest(launched_command(environment("HEATPLATE_WINDOWS_GRID_DIGEST")));
  linux_digest.start({});
  windows_digest.start({});
  EXPECT_EQ(linux_digest.wait_exit(STARTUP_LIMIT), std::optional<int>(0));
  EXPECT_EQ(windows_digest.wait_exit(STARTUP_LIMIT), std::optional<int>(0));
  static const std::regex digest_lines("grid [0-9a-f]{16}\nframe [0-9a-f]{16}\n");
  EXPECT_TRUE(std::regex_match(linux_digest.output(), digest_lines)) << linux_digest.output();
  EXPECT_EQ(windows_digest.output(), linux_digest.output());
}

}  // namespace
}  // namespace harness
