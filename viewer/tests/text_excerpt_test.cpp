// What an error quotes of a long text: a line's worth, cut between UTF-8 characters.

#include "viewer/files/text_excerpt.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using viewer::excerpt;

TEST(TextExcerpt, AShortTextIsQuotedWhole) {
  EXPECT_EQ(excerpt(""), "");
  EXPECT_EQ(excerpt(std::string(viewer::QUOTED_TEXT_MOST, 'x')), std::string(viewer::QUOTED_TEXT_MOST, 'x'));
}

TEST(TextExcerpt, ALongTextIsCutToItsLengthWithAnEllipsis) {
  const std::string shown = excerpt(std::string(9000, 'x'));
  EXPECT_EQ(shown, std::string(viewer::QUOTED_TEXT_MOST - 3, 'x') + "...");
}

// Each offset of a two-, three- and four-byte character against the cut: the cut comes
// before the character it would split, and the excerpt is as long as it may be otherwise.
TEST(TextExcerpt, NeverCutsInsideAUtf8Character) {
  const std::size_t room = 10 - 3;  // what 10 bytes leave beside the ellipsis
  for (const std::string character : {"\xc3\xa9", "\xe2\x9c\x93", "\xf0\x9f\x94\xa5"}) {
    for (std::size_t lead = 0; lead < character.size() + 1; ++lead) {
      std::string text(lead, 'a');
      while (text.size() < 40) text += character;
      const std::string shown = excerpt(text, 10);
      ASSERT_TRUE(shown.ends_with("...")) << shown;
      const std::string kept = shown.substr(0, shown.size() - 3);
      EXPECT_EQ(text.substr(0, kept.size()), kept);
      EXPECT_TRUE(kept.size() == text.size() || (static_cast<unsigned char>(text[kept.size()]) & 0xC0) != 0x80)
          << "cut inside a character, after " << kept.size() << " bytes";
      EXPECT_GT(kept.size() + character.size(), room) << "cut shorter than it had to be";
      EXPECT_LE(kept.size(), room);
    }
  }
}

}  // namespace
