// The whole data file: built twice in this process it is byte-identical, and identical to the
// file the build wrote (made with pixman's generic code path, while this process may use
// SIMD paths), so the output does not depend on the machine.
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "datafile.h"
#include "formats/blocks.h"
#include "logo.h"

namespace {

std::uint64_t Fnv(const std::vector<std::uint8_t>& d) {
  std::uint64_t h = 1469598103934665603ull;
  for (std::uint8_t b : d) h = (h ^ b) * 1099511628211ull;
  return h;
}

TEST(DatagenFile, DeterministicAndMatchesTheBuild) {
  const auto a = datagen::BuildDataFile();
  ASSERT_EQ(a.size(), formats::kDataFileSize);
  const auto b = datagen::BuildDataFile();
  EXPECT_EQ(Fnv(a), Fnv(b));
  std::ifstream in(std::string(KV_TEST_DATA_DIR) + "/kelvoran.dat", std::ios::binary);
  const std::vector<std::uint8_t> built{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  ASSERT_EQ(built.size(), a.size());
  for (int n = 1; n <= formats::kBlockCount; ++n) {
    const auto off = formats::BlockOffset(n), size = formats::BlockSize(n);
    EXPECT_TRUE(std::equal(a.begin() + off, a.begin() + off + size, built.begin() + off))
        << "block " << n << " differs";
  }
}

TEST(DatagenFile, LogoCharactersRoundTrip) {
  const auto px = datagen::LogoFramePixels(7);
  const auto chars = datagen::LogoFrameChars(px);
  ASSERT_EQ(chars.size(), 640u);
  EXPECT_EQ(datagen::LogoCharsToPixels(chars.data()), px);
  // Character 128 + 10r + j holds logo rows 16r.. and columns 8j..; MSB leftmost.
  std::vector<std::uint8_t> one(80 * 64, 0);
  one[(16 * 2 + 3) * 80 + 8 * 5 + 1] = 1;  // row 35, column 41
  const auto c = datagen::LogoFrameChars(one);
  EXPECT_EQ(c[(2 * 10 + 5) * 16 + 3], 0x40);
  EXPECT_EQ(std::count(c.begin(), c.end(), 0), 639);
}

}  // namespace
