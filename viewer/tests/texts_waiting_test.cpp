// What a page's session keeps to write while its page does not read: a flood of notices and
// of standing messages leaves at most NOTICE_QUEUE_LIMIT notices, the newest, and the newest
// standing message of each kind, in the order the kinds first came and ahead of the notices.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "viewer/web/transport/texts_waiting.h"

namespace {

using viewer::TextsWaiting;

std::vector<std::string> all_taken(TextsWaiting& texts) {
  std::vector<std::string> taken;
  while (const TextsWaiting::Text next = texts.take_next()) taken.push_back(*next);
  return taken;
}

TEST(TextsWaiting, AFloodLeavesTheNewestOfEachStandingKindAndTheLastNotices) {
  constexpr int FLOOD = 10'000;
  TextsWaiting texts;
  std::size_t most = 0;
  texts.add_standing(std::make_shared<const std::string>("role steer"));
  for (int i = 0; i < FLOOD; ++i) {
    texts.add_notice(std::make_shared<const std::string>("notice error " + std::to_string(i)));
    texts.add_standing(std::make_shared<const std::string>("pace " + std::to_string(i) + " running 7"));
    texts.add_standing(std::make_shared<const std::string>("state running " + std::to_string(i)));
    texts.add_standing(std::make_shared<const std::string>("recording 5 take-" + std::to_string(i) + ".npy"));
    most = std::max(most, texts.size());
  }
  EXPECT_LE(most, 4 + viewer::NOTICE_QUEUE_LIMIT);
  std::vector<std::string> expected{"role steer", "pace 9999 running 7", "state running 9999",
                                    "recording 5 take-9999.npy"};
  for (int i = FLOOD - static_cast<int>(viewer::NOTICE_QUEUE_LIMIT); i < FLOOD; ++i)
    expected.push_back("notice error " + std::to_string(i));
  EXPECT_EQ(all_taken(texts), expected);
  EXPECT_EQ(texts.size(), 0u);

  // Once written, a kind is waited for again: a state after it is written goes, as a new one.
  texts.add_notice(std::make_shared<const std::string>("notice info after"));
  texts.add_standing(std::make_shared<const std::string>("state ended the server has ended"));
  EXPECT_EQ(all_taken(texts), (std::vector<std::string>{"state ended the server has ended", "notice info after"}));
}

}  // namespace
