// FLI writer, reader and the four animation blocks of the data file; peer check with ffmpeg.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "fli/animations.h"
#include "fli/encoder.h"
#include "formats/fli_reader.h"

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
  EXPECT_FALSE(fli::DecodeRecord(bad.data() + st->records[1], st->record_sizes[1], screen, false, &error));
  EXPECT_NE(error.find("outside its record"), std::string::npos);
}

// ---------------------------------------------------------------------------------------------
// The four animation blocks of the data file.

struct BlockRule {
  int block;
  int min_frames;       // what the scene needs (frame 60 and beyond for the title's colour flips)
  int max_pixel;        // highest pixel value the frames may hold
  int palette_last;     // palette chunks stay within 0..palette_last
  bool first_is_delta;  // frame 1 drawn over what the screen holds (the title)
  bool masked;          // decoded under captions: no whole frame after the first
};

const BlockRule kRules[] = {
    {50, 61, 49, 49, true, true},
    {55, 18, 219, 219, false, false},
    {62, 10, 60, 219, false, true},  // 1-60: the scene drains them afterwards
    {64, 3, 219, 219, false, true},
};

const Bytes& BlockBytes(int block) {
  static std::map<int, Bytes> cache;
  auto it = cache.find(block);
  if (it == cache.end()) {
    for (const auto& b : fli::AnimationBlocks()) {
      if (b.block == block) it = cache.emplace(block, fli::BuildAnimationBlock(block, b.size)).first;
    }
  }
  return it->second;
}

TEST(FliAnimations, BlocksFillTheirSizesWithWellFormedAnimations) {
  ASSERT_EQ(fli::AnimationBlocks().size(), 4u);
  for (const BlockRule& rule : kRules) {
    SCOPED_TRACE("block " + std::to_string(rule.block));
    std::size_t size = 0;
    for (const auto& b : fli::AnimationBlocks()) {
      if (b.block == rule.block) size = b.size;
    }
    const Bytes& file = BlockBytes(rule.block);
    ASSERT_EQ(file.size(), size);
    std::string error;
    auto st = fli::ReadStructure(file.data(), file.size(), &error);
    ASSERT_TRUE(st) << error;
    EXPECT_EQ(st->header_size, size);
    EXPECT_GE(st->frame_count, rule.min_frames);
    for (auto s : st->record_sizes) EXPECT_LE(s, fli::kMaxRecordSize);

    // Chunk kinds: whole frames only where the scene allows them.
    for (int r = 0; r <= st->frame_count; ++r) {
      const auto types = fli::ChunkTypes(file.data() + st->records[r], st->record_sizes[r]);
      bool full = false;
      for (auto t : types) full |= t == fli::kChunkByteRun || t == fli::kChunkCopy || t == fli::kChunkBlack;
      if (r == 0) {
        EXPECT_EQ(full, !rule.first_is_delta);
        EXPECT_EQ(types.front(), fli::kChunkPalette);
      } else if (rule.masked) {
        EXPECT_FALSE(full) << "record " << r + 1;
      }
    }

    auto frames = fli::DecodeFrames(file.data(), file.size(), true, &error);
    ASSERT_TRUE(frames) << error;
    const int n = st->frame_count;
    // The closing record brings frame 1 back, palette included.
    EXPECT_EQ((*frames)[n].pixels, (*frames)[0].pixels);
    EXPECT_EQ((*frames)[n].palette, (*frames)[0].palette);
    // Pixels and palette entries keep to the animation's range; frames move.
    int max_pixel = 0, moving = 0;
    for (int i = 0; i < n; ++i) {
      const Frame& f = (*frames)[i];
      max_pixel = std::max<int>(max_pixel, *std::max_element(f.pixels.begin(), f.pixels.end()));
      for (int e = (rule.palette_last + 1) * 3; e < 768; ++e) ASSERT_EQ(f.palette[e], 0) << "frame " << i + 1;
      if (i > 0 && f.pixels != (*frames)[i - 1].pixels) ++moving;
    }
    EXPECT_LE(max_pixel, rule.max_pixel);
    EXPECT_GE(moving, n - 1);
  }
}

TEST(FliAnimations, TitleSurvivesTheMaskedDecodeOfEveryFrame) {
  // The title word stands in 220-235 on a black screen; frame 1 is drawn around it.
  const Bytes& file = BlockBytes(50);
  auto st = fli::ReadStructure(file.data(), file.size());
  ASSERT_TRUE(st);
  auto frames = fli::DecodeFrames(file.data(), file.size(), false);
  ASSERT_TRUE(frames);
  fli::Screen screen;
  auto title = [](int p) {
    const int x = p % 320, y = p / 320;
    return x >= 100 && x < 204 && y >= 90 && y < 117 && (x + y) % 3 == 0;
  };
  for (int p = 0; p < 64000; ++p) screen.pixels[p] = title(p) ? 225 : 0;
  for (int r = 0; r < st->frame_count; ++r) {
    ASSERT_TRUE(fli::DecodeRecord(file.data() + st->records[r], st->record_sizes[r], screen, true));
    int wrong = 0;
    for (int p = 0; p < 64000; ++p) {
      wrong += screen.pixels[p] != (title(p) ? 225 : (*frames)[r].pixels[p]);
    }
    ASSERT_EQ(wrong, 0) << "frame " << r + 1;
  }
}

TEST(FliAnimations, BuildsAreRepeatableAndUnknownBlocksRefused) {
  for (const BlockRule& rule : kRules) {
    std::size_t size = 0;
    for (const auto& b : fli::AnimationBlocks()) {
      if (b.block == rule.block) size = b.size;
    }
    EXPECT_EQ(fli::BuildAnimationBlock(rule.block, size), BlockBytes(rule.block)) << rule.block;
  }
  EXPECT_THROW(fli::BuildAnimationBlock(51, 1000), std::runtime_error);
  EXPECT_THROW(fli::BuildAnimationBlock(50, 20000), std::runtime_error);  // too small to hold it
}

TEST(FliExport, ContactSheetOfFrames) {
  const auto dir = std::filesystem::temp_directory_path() / ("kv_fli_sheet_" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  fli::EncodeOptions o;
  o.palette_last = 219;
  auto file = fli::Encode({Noise(7, 16), Noise(8, 16), Solid(3)}, o);
  ASSERT_TRUE(file);
  std::string error;
  const std::string png = (dir / "sheet.png").string();
  ASSERT_TRUE(fli::ExportAnimationSheet(*file, png, &error)) << error;
  std::ifstream in(png, std::ios::binary);
  std::vector<std::uint8_t> head(24);
  in.read(reinterpret_cast<char*>(head.data()), head.size());
  auto be32 = [&](int at) { return (head[at] << 24) | (head[at + 1] << 16) | (head[at + 2] << 8) | head[at + 3]; };
  EXPECT_EQ(be32(16), 3 * 322);  // three frames side by side, each with a 1-pixel border
  EXPECT_EQ(be32(20), 202);
  Bytes bad = *file;
  bad[4] = 0x12;
  EXPECT_FALSE(fli::ExportAnimationSheet(bad, png, &error));
  EXPECT_NE(error.find("magic"), std::string::npos);
  EXPECT_FALSE(fli::ExportAnimationSheet(*file, (dir / "missing" / "x.png").string(), &error));
  std::filesystem::remove_all(dir);
}

// ffmpeg's FLI decoder reads our blocks independently: the same pixels and colours, frame for
// frame, closing record included (ffmpeg decodes every record to the end of the file).
TEST(FliPeerFfmpeg, DecodesTheSameFrames) {
  if (std::system("ffmpeg -version >/dev/null 2>&1") != 0) {
    GTEST_SKIP() << "ffmpeg is not installed; the peer check needs it";
  }
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("kv_fli_peer_" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  for (const BlockRule& rule : kRules) {
    SCOPED_TRACE("block " + std::to_string(rule.block));
    const Bytes& file = BlockBytes(rule.block);
    const auto path = dir / ("block" + std::to_string(rule.block) + ".fli");
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(file.data()), file.size());
    const std::string cmd =
        "ffmpeg -nostdin -v quiet -i '" + path.string() + "' -fps_mode passthrough -f rawvideo -pix_fmt pal8 -";
    FILE* pipe = popen(cmd.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    Bytes out;
    std::uint8_t buf[65536];
    for (std::size_t got; (got = std::fread(buf, 1, sizeof buf, pipe)) > 0;) out.insert(out.end(), buf, buf + got);
    const int status = pclose(pipe);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << cmd;

    auto frames = fli::DecodeFrames(file.data(), file.size(), true);
    ASSERT_TRUE(frames);
    constexpr std::size_t kFrameBytes = 64000 + 1024;
    ASSERT_EQ(out.size(), frames->size() * kFrameBytes);
    for (std::size_t i = 0; i < frames->size(); ++i) {
      const std::uint8_t* f = out.data() + i * kFrameBytes;
      ASSERT_TRUE(std::equal(f, f + 64000, (*frames)[i].pixels.begin())) << "frame " << i + 1;
      for (int e = 0; e < 256; ++e) {
        const std::uint32_t argb = fli::ReadU32(f + 64000 + e * 4);
        for (int c = 0; c < 3; ++c) {
          const unsigned six = (*frames)[i].palette[e * 3 + c];
          ASSERT_EQ((argb >> (16 - 8 * c)) & 0xFF, (six << 2) | (six >> 4)) << "frame " << i + 1 << " entry " << e;
        }
      }
    }
  }
  std::filesystem::remove_all(dir);
}

}  // namespace
