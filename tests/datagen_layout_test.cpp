// The block table of the data file.
#include <gtest/gtest.h>

#include "formats/blocks.h"
#include "formats/cmp.h"

namespace {

// Adds up the sizes in block order, so each block must start exactly where the one before it ends;
// resizing one block moves every later offset.
TEST(DatagenLayout, OffsetsFollowFromSizes) {
  std::uint32_t at = 0;
  for (int n = 1; n <= formats::kBlockCount; ++n) {
    EXPECT_EQ(formats::BlockInfo(n).number, n);
    EXPECT_EQ(formats::BlockOffset(n), at) << "block " << n;
    at += formats::BlockSize(n);
  }
  EXPECT_EQ(at, formats::kDataFileSize);
  // The literal catches a size and the constant being changed together.
  EXPECT_EQ(at, 3209458u);
  // A few places the program's readers depend on.
  EXPECT_EQ(formats::BlockOffset(2), 573u);
  EXPECT_EQ(formats::BlockOffset(44), 1307813u);
  // With the line above this also fixes the size of block 44: 1652505 - 1307813 = 344692 bytes.
  EXPECT_EQ(formats::BlockOffset(45), 1652505u);
  EXPECT_EQ(formats::BlockOffset(70), 3203736u);
}

TEST(DatagenLayout, PictureSizesMatchTheirBlocks) {
  int raw = 0;
  for (int n = 1; n <= 43; ++n) {
    const int b = formats::PictureBlock(n);
    EXPECT_EQ(formats::PictureSizes[n - 1], formats::BlockSize(b)) << "picture " << n;
    // Size and kind must agree both ways: a picture of another kind that came to exactly kRawSize
    // bytes would fail too.
    const bool is_raw = formats::PictureSizes[n - 1] == formats::cmp::kRawSize;
    EXPECT_EQ(formats::BlockInfo(b).kind == formats::BlockKind::kRaw, is_raw);
    raw += is_raw;
  }
  EXPECT_EQ(raw, 1);  // picture 3
  EXPECT_EQ(formats::PictureBlock(20), 24);
  // Block minus picture number grows from 4 to 5 here, and is 6 by picture 39.
  EXPECT_EQ(formats::PictureBlock(21), 26);
  EXPECT_EQ(formats::PictureBlock(39), 45);
  // The program's groups of reads.
  std::uint32_t bank1 = 0, bank4 = 0;
  for (int n = 1; n <= 10; ++n) bank1 += formats::PictureSizes[n - 1];
  for (int n = 29; n <= 38; ++n) bank4 += formats::PictureSizes[n - 1];
  EXPECT_EQ(bank1, 369048u);
  EXPECT_EQ(bank4, 285508u);
  int fli = 0;
  for (int n = 1; n <= formats::kBlockCount; ++n) fli += formats::BlockInfo(n).kind == formats::BlockKind::kFli;
  EXPECT_EQ(fli, 4);
}

}  // namespace
