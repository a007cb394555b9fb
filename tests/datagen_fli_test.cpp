// FLI writer, reader and the four animation blocks of the data file; peer check with ffmpeg.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "fli/animations.h"
#include "fli/decoder.h"
#include "fli/encoder.h"

namespace {

using fli::Bytes;
using fli::Frame;

Frame Solid(std::uint8_t v) {
  Frame f;
  std::fill(f.pixels.begin(), f.pixels.end(), v);
  for (int i = 0; i < 256; ++i) {
    f.palette[i * 3] = static_cast<std::uint8_t>(i & 63);
    f.palette[i * 3 + 1] = static_cast<std::uint8_t>((i >> 2) & 63);
    f.palette[i * 3 + 2] = static_cast<std::uint8_t>((255 - i) & 63);
  }
  return f;
}

std::uint32_t Lcg(std::uint32_t& s) {
  s = s * 134775813u + 1;
  return s >> 16;
}

Frame Noise(std::uint32_t seed, int levels) {
  Frame f = Solid(0);
  for (auto& p : f.pixels) p = static_cast<std::uint8_t>(Lcg(seed) % levels);
  return f;
}

void Set(Frame& f, int x, int y, std::uint8_t v) { f.pixels[y * fli::kWidth + x] = v; }

std::vector<std::uint16_t> Types(const Bytes& file, int record) {
  auto st = fli::ReadStructure(file.data(), file.size());
  if (!st) return {};
  return fli::ChunkTypes(file.data() + st->records[record], st->record_sizes[record]);
}

// Encodes, decodes and expects frames 1..N and a closing record that shows frame 1 again.
void ExpectRoundTrip(const std::vector<Frame>& frames, const fli::EncodeOptions& options = {}) {
  std::string error;
  auto file = fli::Encode(frames, options, std::nullopt, &error);
  ASSERT_TRUE(file) << error;
  auto st = fli::ReadStructure(file->data(), file->size(), &error);
  ASSERT_TRUE(st) << error;
  EXPECT_EQ(st->frame_count, static_cast<int>(frames.size()));
  EXPECT_EQ(st->end, file->size());
  EXPECT_EQ(st->header_size, file->size());
  auto decoded = fli::DecodeFrames(file->data(), file->size(), true, &error);
  ASSERT_TRUE(decoded) << error;
  ASSERT_EQ(decoded->size(), frames.size() + 1);
  const int first = options.palette_first, last = options.palette_last;
  for (std::size_t i = 0; i <= frames.size(); ++i) {
    const Frame& want = frames[i % frames.size()];
    EXPECT_EQ((*decoded)[i].pixels, want.pixels) << "frame " << i + 1;
    for (int c = first * 3; c < (last + 1) * 3; ++c) {
      ASSERT_EQ((*decoded)[i].palette[c], want.palette[c]) << "frame " << i + 1 << " entry " << c / 3;
    }
  }
}

TEST(FliEncoder, RoundTripsEveryChunkKind) {
  // Byte run: runs longer than 127, literal stretches longer than 127, one-pixel runs.
  Frame runs = Solid(7);
  for (int x = 0; x < 320; ++x) Set(runs, x, 1, static_cast<std::uint8_t>(x));
  for (int x = 0; x < 320; x += 2) Set(runs, x, 2, 9);
  for (int x = 100; x < 103; ++x) Set(runs, x, 3, 1);
  // Line delta: a lone change past a skip over 255, changes at both edges, gaps of 1, 2 and 3
  // pixels, a changed run longer than 127, unchanged lines between changed ones.
  Frame delta = runs;
  Set(delta, 300, 10, 1);
  Set(delta, 0, 11, 2);
  Set(delta, 319, 11, 3);
  for (int x : {10, 12, 15, 19}) Set(delta, x, 12, 4);
  for (int x = 20; x < 300; ++x) Set(delta, x, 13, 5);
  for (int x = 0; x < 320; ++x) Set(delta, x, 14, static_cast<std::uint8_t>(x * 7));
  Set(delta, 5, 190, 6);
  Frame palette_only = delta;
  palette_only.palette[5 * 3] ^= 1;
  palette_only.palette[200 * 3 + 2] ^= 1;
  Frame noise = Noise(1, 256);  // a byte run would exceed 64000 bytes: a copy chunk
  Frame black = Solid(0);
  black.palette = noise.palette;
  ExpectRoundTrip({runs, delta, palette_only, palette_only, noise, black, runs});
}

TEST(FliEncoder, ChoosesTheSmallestChunks) {
  Frame a = Solid(1);
  for (int y = 0; y < 200; y += 3) Set(a, 7, y, 2);
  Frame b = a;
  Set(b, 50, 50, 200);
  Frame c = Noise(3, 256);
  Frame d = Solid(0);
  d.palette = c.palette;
  Frame e = d;
  e.palette[3 * 17 + 1] = 0;
  auto file = fli::Encode({a, b, c, d, d, e});
  ASSERT_TRUE(file);
  using V = std::vector<std::uint16_t>;
  EXPECT_EQ(Types(*file, 0), (V{fli::kChunkPalette, fli::kChunkByteRun}));
  EXPECT_EQ(Types(*file, 1), V{fli::kChunkLineDelta});
  EXPECT_EQ(Types(*file, 2), V{fli::kChunkCopy});
  EXPECT_EQ(Types(*file, 3), V{fli::kChunkBlack});
  EXPECT_EQ(Types(*file, 4), V{});  // unchanged frame: an empty record
  EXPECT_EQ(Types(*file, 5), V{fli::kChunkPalette});
  EXPECT_EQ(Types(*file, 6), (V{fli::kChunkPalette, fli::kChunkByteRun}));  // ring back to a
}

TEST(FliEncoder, PaletteChunkPackets) {
  fli::Palette prev{}, cur{};
  // All 256 entries of the first frame: one packet, skip 0, count 0.
  cur.fill(9);
  Bytes all = fli::PaletteChunk(nullptr, cur);
  ASSERT_EQ(all.size(), 6u + 2 + 2 + 768);
  EXPECT_EQ(fli::ReadU16(&all[6]), 1);
  EXPECT_EQ(all[8], 0);
  EXPECT_EQ(all[9], 0);
  // Entries 0, 1 and 5 changed: (skip 0, count 2), (skip 3, count 1).
  prev = cur;
  for (int i : {0, 1, 5}) cur[i * 3 + 1] = 40;
  Bytes some = fli::PaletteChunk(&prev, cur);
  ASSERT_EQ(some.size(), 6u + 2 + 2 + 6 + 2 + 3);
  EXPECT_EQ(fli::ReadU32(&some[0]), some.size());
  EXPECT_EQ(fli::ReadU16(&some[6]), 2);
  EXPECT_EQ(some[8], 0);
  EXPECT_EQ(some[9], 2);
  EXPECT_EQ(some[16], 3);
  EXPECT_EQ(some[17], 1);
  // Only the allowed range is sent; nothing changed there: no chunk.
  EXPECT_TRUE(fli::PaletteChunk(&prev, cur, 6, 255).empty());
}

TEST(FliEncoder, MaskedAnimationOptions) {
  // An animation played over a title: frame 1 a delta over black, no whole frame afterwards
  // (ring included), so a masked decode keeps the title's pixels.
  Frame a = Solid(0), b = Solid(0);
  for (int x = 0; x < 320; ++x) Set(a, x, 100, static_cast<std::uint8_t>(x % 50));
  const Frame grain = Noise(4, 50);
  std::copy(grain.pixels.begin(), grain.pixels.begin() + 90 * 320, b.pixels.begin());
  fli::EncodeOptions o;
  o.first_frame_delta = true;
  o.full_frames_after_first = false;
  o.palette_last = 49;
  ExpectRoundTrip({a, b}, o);
  auto file = fli::Encode({a, b}, o);
  ASSERT_TRUE(file);
  for (int r = 0; r < 3; ++r) {
    for (auto t : Types(*file, r)) {
      EXPECT_TRUE(t == fli::kChunkPalette || t == fli::kChunkLineDelta) << "record " << r + 1;
    }
  }
  auto st = fli::ReadStructure(file->data(), file->size());
  fli::Screen screen;
  for (int x = 0; x < 320; ++x) screen.pixels[100 * 320 + x] = 230;  // the title
  for (std::size_t r = 0; r < st->records.size(); ++r) {
    ASSERT_TRUE(fli::DecodeRecord(file->data() + st->records[r], st->record_sizes[r], screen, true));
  }
  for (int x = 0; x < 320; ++x) EXPECT_EQ(screen.pixels[100 * 320 + x], 230);
  EXPECT_EQ(screen.pixels[101 * 320 + 3], a.pixels[101 * 320 + 3]);
  for (int i = 50; i < 256; ++i) EXPECT_EQ(screen.palette[i * 3], 0);  // entries 50-255 untouched
}

TEST(FliEncoder, PadsToExactSizesAndKeepsRecordsShort) {
  // Copy frames with the palette of all 256 entries would not fit a record: 220 of them do.
  const std::vector<Frame> frames = {Noise(5, 8), Noise(6, 8)};
  std::string why;
  EXPECT_FALSE(fli::Encode(frames, {}, std::nullopt, &why));
  EXPECT_NE(why.find("frame 1 record of 64800 bytes is too long"), std::string::npos) << why;
  fli::EncodeOptions o;
  o.palette_last = 219;
  auto plain = fli::Encode(frames, o, std::nullopt, &why);
  ASSERT_TRUE(plain) << why;
  for (std::size_t extra : {0u, 6u, 7u, 1001u, 64000u, 200001u}) {
    std::string error;
    auto file = fli::Encode(frames, o, plain->size() + extra, &error);
    ASSERT_TRUE(file) << extra << ": " << error;
    EXPECT_EQ(file->size(), plain->size() + extra);
    auto st = fli::ReadStructure(file->data(), file->size(), &error);
    ASSERT_TRUE(st) << error;
    EXPECT_EQ(st->header_size, file->size());
    for (auto s : st->record_sizes) EXPECT_LE(s, fli::kMaxRecordSize);
    auto decoded = fli::DecodeFrames(file->data(), file->size(), true);
    ASSERT_TRUE(decoded);
    EXPECT_EQ((*decoded)[2].pixels, frames[0].pixels);
  }
  std::string error;
  EXPECT_FALSE(fli::Encode(frames, o, plain->size() - 1, &error));
  EXPECT_NE(error.find("exceeds"), std::string::npos);
  EXPECT_FALSE(fli::Encode(frames, o, plain->size() + 3, &error));
  EXPECT_NE(error.find("short"), std::string::npos);
  EXPECT_FALSE(fli::Encode({}, {}, std::nullopt, &error));
}

TEST(FliReader, OddRecordLengthsAndBadFiles) {
  // A delta record of odd length: the next record starts exactly L bytes on.
  Frame a = Solid(3), b = a;
  Set(b, 10, 10, 4);
  Set(b, 11, 10, 5);
  auto file = fli::Encode({a, b, a});
  ASSERT_TRUE(file);
  auto st = fli::ReadStructure(file->data(), file->size());
  ASSERT_TRUE(st);
  bool odd = false;
  for (std::size_t r = 0; r + 1 < st->records.size(); ++r) {
    odd |= st->record_sizes[r] % 2 == 1;
    EXPECT_EQ(st->records[r + 1], st->records[r] + st->record_sizes[r]);
  }
  EXPECT_TRUE(odd);
  ExpectRoundTrip({a, b, a});

  struct Case {
    const char* name;
    std::size_t at;
    std::uint8_t value;
    const char* message;
  };
  const Case cases[] = {
      {"magic is the later FLC one", 4, 0x12, "magic"},
      {"frame count 0", 6, 0, "frame count"},
      {"frame count past the records", 6, 9, "past the end"},
      {"record size over the staging limit", 128 + 2, 0x7F, "too long"},
      {"record size past the file", 128 + 1, 0xEA, "out of range"},
  };
  for (const Case& c : cases) {
    Bytes bad = *file;
    bad[c.at] = c.value;
    if (c.at == 6) bad[7] = 0;
    std::string error;
    EXPECT_FALSE(fli::ReadStructure(bad.data(), bad.size(), &error)) << c.name;
    EXPECT_NE(error.find(c.message), std::string::npos) << c.name << ": " << error;
  }
  std::string error;
  EXPECT_FALSE(fli::ReadStructure(file->data(), 100, &error));
  // A chunk claiming more than its record holds is refused, not read past.
  Bytes bad = *file;
  const std::size_t chunk = st->records[1] + fli::kRecordHeaderSize;
  bad[chunk] = 0xFF;
  fli::Screen screen;
  EXPECT_FALSE(fli::DecodeRecord(bad.data() + st->records[1], st->record_sizes[1], screen, false,
                                 &error));
  EXPECT_NE(error.find("outside its record"), std::string::npos);
}

}  // namespace
