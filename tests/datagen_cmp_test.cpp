// The CMP writer: exact blob sizes, padding the decoder ignores, simplification to a budget,
// and a round trip through a decoder written here from the format.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "cmp_writer.h"
#include "formats/cmp.h"

namespace {

using datagen::Picture;
namespace cmp = formats::cmp;

// Reference decoder: palette of 4-byte entries, then (count, value) pairs from pixel 0;
// the target starts as `fill` so untouched pixels show.
struct Decoded {
  std::vector<std::uint8_t> pixels;
  std::vector<std::uint8_t> palette;  // 768
};
Decoded Decode(const std::vector<std::uint8_t>& blob, std::uint8_t fill = 0xEE) {
  Decoded d{std::vector<std::uint8_t>(64000, fill), {}};
  if (blob.size() == 64768) {
    d.palette.assign(blob.begin(), blob.begin() + 768);
    std::copy(blob.begin() + 768, blob.end(), d.pixels.begin());
    return d;
  }
  for (int i = 0; i < 256; ++i)
    for (int c = 0; c < 3; ++c) d.palette.push_back(blob[4 * i + c]);
  std::size_t pos = 0;
  for (std::size_t k = 0; k < (blob.size() - 1024) / 2; ++k)
    for (int n = 0; n < blob[1024 + 2 * k]; ++n) {
      EXPECT_LT(pos, 64000u) << "run past the screen";
      if (pos < 64000) d.pixels[pos++] = blob[1024 + 2 * k + 1];
    }
  return d;
}

Picture Stripes(int period) {
  Picture p;
  for (int i = 0; i < 64000; ++i) p.pixels[i] = static_cast<std::uint8_t>((i / period) % 7);
  for (int i = 0; i < 256; ++i)
    p.palette[i] = {static_cast<std::uint8_t>(i % 64), static_cast<std::uint8_t>((i * 3) % 64), 9};
  return p;
}

TEST(DatagenCmp, CountsRunsSplitAt255) {
  std::vector<std::uint8_t> px(64000, 0);
  EXPECT_EQ(datagen::CountPairs(px), 251u);  // 250 x 255 + 250
  px[0] = 1;
  EXPECT_EQ(datagen::CountPairs(px), 252u);
  px.assign(600, 3);
  EXPECT_EQ(datagen::CountPairs(px), 3u);  // 255 + 255 + 90
}

TEST(DatagenCmp, HitsExactSizesAndRoundTrips) {
  const Picture pic = Stripes(40);  // 1600 runs
  const std::size_t need = 1024 + 2 * datagen::CountPairs(pic.pixels);
  // Exact fit, one spare pair, an odd last byte, lots of padding.
  for (std::size_t size : {need, need + 1, need + 2, need + 3, need + 5001, std::size_t{59798}}) {
    SCOPED_TRACE(size);
    const auto blob = datagen::EncodeCmp(pic, size);
    ASSERT_TRUE(blob.has_value());
    ASSERT_EQ(blob->size(), size);
    const Decoded d = Decode(*blob);
    EXPECT_EQ(d.pixels, pic.pixels);
    for (int i = 0; i < 256; ++i) {
      EXPECT_EQ(d.palette[3 * i], pic.palette[i].r);
      EXPECT_EQ(d.palette[3 * i + 2], pic.palette[i].b);
    }
  }
  EXPECT_FALSE(datagen::EncodeCmp(pic, need - 1).has_value());
  EXPECT_FALSE(datagen::EncodeCmp(pic, need - 2).has_value());
  EXPECT_FALSE(datagen::EncodeCmp(pic, 1000).has_value());   // smaller than a palette
  EXPECT_FALSE(datagen::EncodeCmp(pic, 64768).has_value());  // that size means raw
}

TEST(DatagenCmp, PaletteOnlyBlobsAndPartialCoding) {
  const Picture pic = Stripes(1000);
  // 1528 bytes hold 252 pairs: a flat screen (251) fits, these 64 stripes do not.
  Picture flat;
  flat.pixels.assign(64000, 9);
  const auto blob = datagen::EncodeCmp(flat, 1528);
  ASSERT_TRUE(blob.has_value());
  EXPECT_EQ(Decode(*blob).pixels, flat.pixels);
  EXPECT_FALSE(datagen::EncodeCmp(pic, 1528).has_value());
  // Coding only the first rows leaves the rest of the target as it was.
  const auto part = datagen::EncodeCmp(pic, 1100, 17 * 320);
  ASSERT_TRUE(part.has_value());
  const Decoded d = Decode(*part, 0xEE);
  EXPECT_TRUE(std::equal(d.pixels.begin(), d.pixels.begin() + 17 * 320, pic.pixels.begin()));
  EXPECT_EQ(d.pixels[17 * 320], 0xEE);
  EXPECT_EQ(d.pixels[63999], 0xEE);
}

TEST(DatagenCmp, RawBlobs) {
  const Picture pic = Stripes(3);
  const auto raw = datagen::EncodeRaw(pic);
  ASSERT_EQ(raw.size(), 64768u);
  EXPECT_EQ(Decode(raw).pixels, pic.pixels);
  EXPECT_EQ(datagen::EncodeBlob(pic, 64768, "raw").size(), 64768u);
  EXPECT_THROW(datagen::EncodeBlob(pic, 5000, "too busy"), std::runtime_error);
}

TEST(DatagenCmp, FitterKeepsTheMostDetailThatFits) {
  // Detail picks the stripe period: more detail, shorter stripes, more runs.
  int calls = 0;
  const datagen::Renderer render = [&](double detail) {
    ++calls;
    return Stripes(2 + static_cast<int>((1.0 - detail) * 400));
  };
  const std::size_t size = 12000;
  const Picture fit = datagen::FitToSize(render, size);
  const std::size_t pairs = datagen::CountPairs(fit.pixels);
  EXPECT_LE(pairs, cmp::PairCount(size));
  EXPECT_GT(pairs, cmp::PairCount(size) * 9 / 10) << "fitter gave away most of the budget";
  EXPECT_GT(calls, 2);
  ASSERT_TRUE(datagen::EncodeCmp(fit, size).has_value());
}

TEST(DatagenCmp, SimplifiesByMergingWhereTheRuleAllows) {
  // Even detail 0 is noise: the fitter merges short runs, keeping 0 and non-0 apart.
  const datagen::Renderer noise = [](double) {
    Picture p;
    std::uint32_t s = 7;
    for (int i = 0; i < 64000; ++i) {
      s = s * 134775813u + 1u;
      p.pixels[i] = static_cast<std::uint8_t>(i / 320 < 100 ? 0 : 1 + (s >> 24) % 10);
    }
    return p;
  };
  const datagen::MergeRule keep_zero = [](std::uint8_t from, std::uint8_t into) { return (from == 0) == (into == 0); };
  const Picture fit = datagen::FitToSize(noise, 9000, keep_zero);
  EXPECT_LE(datagen::CountPairs(fit.pixels), cmp::PairCount(9000));
  for (int i = 0; i < 64000; ++i) ASSERT_EQ(fit.pixels[i] == 0, i / 320 < 100) << i;
  // A rule that forbids every merge cannot succeed.
  const datagen::MergeRule never = [](std::uint8_t, std::uint8_t) { return false; };
  EXPECT_THROW(datagen::FitToSize(noise, 9000, never), std::runtime_error);
}

}  // namespace
