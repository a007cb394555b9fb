// The word table: the monologue lines keep the widths their rows need, and every entry can be
// drawn with the big font.
#include <gtest/gtest.h>

#include "gfx/fonts.h"
#include "scenes/word_table.h"

namespace {

TEST(WordTable, MonologueLinesKeepTheirLengths) {
  for (int entry = 17; entry <= 36; ++entry) {
    // Padding counts towards the width: entries 20 to 22 must be 20 characters long, the rest of
    // 17-36 must be 21.
    const std::size_t want = entry >= 20 && entry <= 22 ? 20 : 21;
    EXPECT_EQ(WordTable(entry).size(), want) << entry;
  }
  EXPECT_EQ(WordTable(17), std::string(21, ' '));
  // Four characters and 17 trailing spaces make the 21, so trimming the entry would break it.
  EXPECT_EQ(WordTable(24), "now.                 ");
}

TEST(WordTable, GroupsAndBounds) {
  EXPECT_EQ(WordTable(kWordSpaceAge), "the space age");
  EXPECT_EQ(WordTable(kWordSpaceAge + 4), "you are not alone");
  EXPECT_EQ(WordTable(kWordContact), "alien");
  EXPECT_EQ(WordTable(kWordContact + 7), "contact");
  EXPECT_EQ(WordTable(kWordContact + kWordContactCount - 1), "terror");
  EXPECT_EQ(WordTable(kWordCreation + kWordCreationCount - 1), "intervention");
  // Numbers without a word, negative ones included, must give empty text; 16 and 37 sit just
  // outside the monologue.
  for (int entry : {-1, 0, 16, 37, 58, 65, 1000}) EXPECT_TRUE(WordTable(entry).empty()) << entry;
}

TEST(WordTable, EveryCharacterHasAGlyph) {
  for (int entry = 0; entry < kWordTableEntries; ++entry) {
    // Empty entries pass with nothing to check.
    for (char ch : WordTable(entry)) {
      const int g = GlyphNumber(ch);
      // A character returned as its own code fails even when that code lies within 1 to
      // kGlyphCount.
      EXPECT_TRUE(g >= 1 && g <= kGlyphCount && g != static_cast<unsigned char>(ch)) << entry << " '" << ch << "'";
    }
  }
}

}  // namespace
