// The page's tokens: made from the system's random generator on every platform (this test
// runs in the Windows build under wine and in the ARM build under qemu too), and checked
// when given.

#include "viewer/web/access/access_token.h"

#include <gtest/gtest.h>

#include <set>

namespace {

using viewer::make_token;
using viewer::token_problem;

TEST(TokensMade, AreFortyEightHexDigitsAndNeverRepeat) {
  std::set<std::string> seen;
  std::set<char> digits_used;
  constexpr int TOKENS = 200;
  for (int i = 0; i < TOKENS; ++i) {
    const std::string token = make_token();
    ASSERT_EQ(token.size(), 48u) << token;
    EXPECT_EQ(token.find_first_not_of("0123456789abcdef"), std::string::npos) << token;
    EXPECT_EQ(token_problem(token), "") << token;
    digits_used.insert(token.begin(), token.end());
    seen.insert(token);
  }
  // 192 random bits each: a repeat, or a digit that never shows in 9,600, is a broken source.
  EXPECT_EQ(seen.size(), static_cast<std::size_t>(TOKENS));
  EXPECT_EQ(digits_used.size(), 16u);
}

TEST(TokensGiven, AreRefusedWhenTooShortTooLongOrUnfitForAnAddress) {
  const struct {
    std::string token;
    std::string says;
  } cases[] = {
      {std::string(15, 'a'), "16 to 128 characters long, got 15"},
      {std::string(129, 'a'), "got 129"},
      {"abcdefgh ijklmnop", "only letters, digits and - . _ ~"},
      {"abcdefgh&ijklmnop", "only letters, digits and - . _ ~"},
      {"abcdefgh\xc3\xa9ijklmnop", "only letters, digits and - . _ ~"},
  };
  for (const auto& bad : cases) {
    const std::string problem = token_problem(bad.token);
    EXPECT_NE(problem.find(bad.says), std::string::npos) << bad.token << ": " << problem;
    EXPECT_EQ(problem.find(bad.token), std::string::npos) << "a token is never quoted back";
  }
  EXPECT_EQ(token_problem("Aa0-._~" + std::string(9, 'z')), "");
  EXPECT_EQ(token_problem(std::string(128, '9')), "");
}

}  // namespace
