// The animation player: loading in blocks into a rounded XMS block, the header check, the frame
// sequences of both decoders, the chunk decoders with the mask, odd record lengths, and files
// that would make a careless player read or write outside its buffers.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <sstream>

#include "banks/fli.h"
#include "fli/animations.h"
#include "fli/encoder.h"
#include "formats/blocks.h"
#include "formats/fli.h"
#include "formats/fli_reader.h"
#include "scene_rig.h"

namespace {

using scene_rig::Bytes;

void Put16(Bytes& b, std::size_t at, std::uint16_t v) {
  b[at] = v & 0xFF;
  b[at + 1] = v >> 8;
}
void Put32(Bytes& b, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = (v >> (8 * i)) & 0xFF;
}

// A file of the given records (frames 1..N and the closing one) padded with zeros to `size`.
Bytes FliFile(const std::vector<Bytes>& records, std::uint16_t frames, std::size_t size = 0,
              std::uint8_t magic_high = fli::kFileMagicHigh) {
  Bytes file(fli::kHeaderSize, 0);
  file[fli::kHeaderMagic] = fli::kFileMagicLow;
  file[fli::kHeaderMagic + 1] = magic_high;
  Put16(file, fli::kHeaderFrameCount, frames);
  for (const Bytes& r : records) file.insert(file.end(), r.begin(), r.end());
  if (size > file.size()) file.resize(size, 0);
  Put32(file, fli::kHeaderFileSize, static_cast<std::uint32_t>(file.size()));
  return file;
}

Bytes Solid(std::uint8_t colour) { return Bytes(fli::kPixels, colour); }

Bytes CopyRecord(std::uint8_t colour) {
  const Bytes px = Solid(colour);
  return fli::Record({fli::CopyChunk(px.data())});
}

struct Player : testing::Test {
  std::unique_ptr<scene_rig::Prepared> p;
  // One machine at a time: the old one is unbound before the next binds.
  void Start(const std::string& tag, const Bytes& file) {
    p.reset();
    p = std::make_unique<scene_rig::Prepared>(tag, std::vector<Bytes>{file});
  }
  void Load(const Bytes& file, std::uint32_t size) {
    Start("fli", file);
    FliLoad(size);
  }
  void Load(const Bytes& file) { Load(file, static_cast<std::uint32_t>(file.size())); }
};

TEST_F(Player, LoadReadsItsSizeInBlocksIntoARoundedXmsBlock) {
  const Bytes file = FliFile({CopyRecord(1), CopyRecord(2), CopyRecord(3), CopyRecord(1)}, 3, 327501);
  Start("fli_load", file);
  const std::uint16_t free_before = XmsFreeKb();
  p->reads.clear();
  FliLoad(327501);
  EXPECT_EQ(free_before - XmsFreeKb(), 328);
  std::istringstream log(p->reads);
  std::vector<std::pair<std::uint64_t, std::uint64_t>> blocks;
  for (std::uint64_t offset, size; log >> offset >> size;) blocks.emplace_back(offset, size);
  const std::vector<std::pair<std::uint64_t, std::uint64_t>> want = {{0, 64000},      {64000, 64000},  {128000, 64000},
                                                                     {192000, 64000}, {256000, 64000}, {320000, 7501}};
  EXPECT_EQ(blocks, want);
  EXPECT_EQ(FliFrameCount, 3u);
  EXPECT_EQ(FliFrame, 0u);
  EXPECT_EQ(FliOffset, 128u);
  FliNextFrame();
  EXPECT_EQ(p->Pixel(100, 100), 1);
  FliFree();
  EXPECT_EQ(XmsFreeKb(), free_before);
}

// Below one read block the file is read whole; from 64000 bytes on, a whole number of blocks
// is followed by an empty last read.
TEST_F(Player, ShortAndBlockMultipleFilesReadExactlyTheirSize) {
  struct Case {
    std::uint32_t size;
    const char* reads;
  };
  for (const Case c : {Case{30001, "0 30001\n"}, Case{128000, "0 64000\n64000 64000\n128000 0\n"}}) {
    // One line-delta frame that sets the last pixel, (319, 199), to 7.
    const Bytes corner = fli::Record({fli::RawChunk(fli::kChunkLineDelta, {199, 0, 1, 0, 2, 255, 0, 64, 1, 7})});
    const Bytes file = FliFile({corner, corner}, 1, c.size);
    Bytes stream = file;
    stream.insert(stream.end(), {0x55, 0x66});  // the block behind the animation
    Start("fli_short", stream);
    p->reads.clear();
    const std::uint16_t free_before = XmsFreeKb();
    FliLoad(c.size);
    EXPECT_EQ(p->reads, c.reads);
    // The block holds the whole file however small: its last frame decodes in full.
    EXPECT_GE((free_before - XmsFreeKb()) * 1024u, c.size);
    FliNextFrame();
    EXPECT_EQ(p->Pixel(319, 199), 7);
    FliFree();
  }
}

TEST_F(Player, BlockSizeIsKilobytesRoundedUpToEven) {
  struct Case {
    std::uint32_t size;
    int kb;
  };
  for (const Case c : {Case{100696, 100}, Case{153190, 154}, Case{360028, 360}}) {
    const Bytes file = FliFile({fli::Record({}), fli::Record({})}, 1, c.size);
    Start("fli_kb", file);
    const std::uint16_t free_before = XmsFreeKb();
    FliLoad(c.size);
    EXPECT_EQ(free_before - XmsFreeKb(), c.kb) << c.size;
  }
}

TEST_F(Player, WrongMagicEndsTheProgramWithItsMessage) {
  Bytes flc = FliFile({CopyRecord(1), CopyRecord(1)}, 1);
  flc[fli::kHeaderMagic] = 0x12;  // the later FLC magic, AF12h
  Start("fli_magic", flc);
  testing::internal::CaptureStdout();
  int code = -1;
  try {
    FliLoad(static_cast<std::uint32_t>(flc.size()));
  } catch (const rtl::ProgramExit& e) {
    code = e.code;
  }
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(code, 0);
  EXPECT_NE(out.find("Invalid FLI File"), std::string::npos) << out;
}

// Frames 1-3 are solid 1, 2, 3; the closing record is solid 9 so it can be told apart.
TEST_F(Player, FrameSequencesOfBothDecoders) {
  const Bytes file = FliFile({CopyRecord(1), CopyRecord(2), CopyRecord(3), CopyRecord(9)}, 3);
  Load(file);
  std::vector<std::uint32_t> frames;
  std::vector<int> shown;
  for (int i = 0; i < 7; ++i) {
    FliNextFrame();
    frames.push_back(FliFrame);
    shown.push_back(p->Pixel(5, 5));
  }
  EXPECT_EQ(frames, (std::vector<std::uint32_t>{1, 2, 3, 1, 2, 3, 1}));
  EXPECT_EQ(shown, (std::vector<int>{1, 2, 3, 1, 2, 3, 1}));

  Load(file);
  frames.clear();
  shown.clear();
  for (int i = 0; i < 8; ++i) {
    FliNextFrameMasked();
    frames.push_back(FliFrame);
    shown.push_back(p->Pixel(5, 5));
  }
  EXPECT_EQ(frames, (std::vector<std::uint32_t>{1, 2, 3, 4, 2, 3, 4, 2}));
  EXPECT_EQ(shown, (std::vector<int>{1, 2, 3, 9, 1, 2, 3, 1}));
}

TEST_F(Player, PaletteChunkPackets) {
  Bytes all = {1, 0, 0, 0};  // one packet: skip 0, count 0 (256 entries)
  for (int i = 0; i < 256; ++i) {
    all.push_back(i & 63);
    all.push_back((i >> 2) & 63);
    all.push_back(63 - (i & 63));
  }
  Bytes some = {2, 0, 0, 2, 10, 11, 12, 20, 21, 22, 3, 1, 30, 31, 32};
  const Bytes file = FliFile({fli::Record({fli::RawChunk(fli::kChunkPalette, all)}),
                              fli::Record({fli::RawChunk(fli::kChunkPalette, some)}), fli::Record({})},
                             2);
  Load(file);
  FliNextFrame();
  for (int i = 0; i < 256; ++i) {
    const std::array<std::uint8_t, 3> want = {static_cast<std::uint8_t>(i & 63),
                                              static_cast<std::uint8_t>((i >> 2) & 63),
                                              static_cast<std::uint8_t>(63 - (i & 63))};
    ASSERT_EQ(p->Dac(i), want) << i;
  }
  const std::uint8_t before_current = CurrentPalette[3];
  FliNextFrame();
  EXPECT_EQ(p->Dac(0), (std::array<std::uint8_t, 3>{10, 11, 12}));
  EXPECT_EQ(p->Dac(1), (std::array<std::uint8_t, 3>{20, 21, 22}));
  EXPECT_EQ(p->Dac(5), (std::array<std::uint8_t, 3>{30, 31, 32}));
  for (int i : {2, 3, 4, 6}) {
    EXPECT_EQ(p->Dac(i),
              (std::array<std::uint8_t, 3>{static_cast<std::uint8_t>(i & 63), static_cast<std::uint8_t>((i >> 2) & 63),
                                           static_cast<std::uint8_t>(63 - (i & 63))}))
        << i;
  }
  EXPECT_EQ(CurrentPalette[3], before_current);  // the DAC only
}

// Line 10: skip 5, copy 4 bytes (7, 8, 9, 10); skip 2, fill 3 with 6. Line 11: fill 320 with 1.
Bytes SampleLineDelta() {
  Bytes d = {10, 0, 2, 0};
  Bytes line10 = {2, 5, 4, 7, 8, 9, 10, 2, 0xFD, 6};
  Bytes line11 = {3, 0, 0x80, 1, 0, 0x80, 1, 0, 0xC0, 1};  // 128 + 128 + 64
  d.insert(d.end(), line10.begin(), line10.end());
  d.insert(d.end(), line11.begin(), line11.end());
  return fli::RawChunk(fli::kChunkLineDelta, d);
}

TEST_F(Player, LineDeltaAndItsMask) {
  const Bytes file = FliFile({fli::Record({SampleLineDelta()}),
                              fli::Record({fli::RawChunk(fli::kChunkLineDelta, {0, 0, 0, 0})}), fli::Record({})},
                             2);
  for (bool masked : {false, true}) {
    Load(file);
    // Caption colours at (6, 10), (12, 10) and along line 11.
    for (int x = 0; x < 320; ++x) SetPixel(kFrameBuffer, static_cast<std::uint16_t>(11 * 320 + x), x % 2 ? 230 : 0);
    SetPixel(kFrameBuffer, 10 * 320 + 6, 220);
    SetPixel(kFrameBuffer, 10 * 320 + 12, 255);
    if (masked) {
      FliNextFrameMasked();
    } else {
      FliNextFrame();
    }
    const std::vector<int> line10 = {p->Pixel(4, 10),  p->Pixel(5, 10),  p->Pixel(6, 10),  p->Pixel(7, 10),
                                     p->Pixel(8, 10),  p->Pixel(9, 10),  p->Pixel(10, 10), p->Pixel(11, 10),
                                     p->Pixel(12, 10), p->Pixel(13, 10), p->Pixel(14, 10)};
    if (masked) {
      EXPECT_EQ(line10, (std::vector<int>{0, 7, 220, 9, 10, 0, 0, 6, 255, 6, 0}));
      for (int x = 0; x < 320; ++x) ASSERT_EQ(p->Pixel(x, 11), x % 2 ? 230 : 1) << x;
    } else {
      EXPECT_EQ(line10, (std::vector<int>{0, 7, 8, 9, 10, 0, 0, 6, 6, 6, 0}));
      for (int x = 0; x < 320; ++x) ASSERT_EQ(p->Pixel(x, 11), 1) << x;
    }
    // A line count of 0 changes nothing.
    const Bytes before = scene_rig::Bytes(p->r.vga.Plane(0), p->r.vga.Plane(0) + 0x10000);
    FliNextFrame();
    EXPECT_EQ(before, scene_rig::Bytes(p->r.vga.Plane(0), p->r.vga.Plane(0) + 0x10000));
  }
}

// Byte run, copy and black frames cover caption pixels even in the masked decoder.
TEST_F(Player, WholeFrameChunksIgnoreTheMask) {
  const Bytes px = Solid(4);
  const Bytes file =
      FliFile({fli::Record({fli::ByteRunChunk(px.data())}), fli::Record({fli::CopyChunk(Solid(5).data())}),
               fli::Record({fli::BlackChunk()}), fli::Record({})},
              3);
  Load(file);
  for (int want : {4, 5, 0}) {
    SetPixel(kFrameBuffer, 1000, 240);
    SetPixel(kFrameBuffer, 63999, 250);
    FliNextFrameMasked();
    EXPECT_EQ(p->FramePixel(1000), want);
    EXPECT_EQ(p->FramePixel(63999), want);
    EXPECT_EQ(p->FramePixel(32000), want);
  }
}

// A record of odd length L moves L - 3 bytes into the staging buffer and advances by L.
TEST_F(Player, OddRecordLength) {
  Bytes odd = fli::Record({fli::RawChunk(0x4242, {0x5A})});
  ASSERT_EQ(odd.size() % 2, 1u);
  Bytes next = fli::Record({});
  next[0] = 0x10;  // its size field's first byte, the extra byte moved
  const Bytes file = FliFile({odd, next, fli::Record({})}, 2);
  Load(file);
  std::memset(rtl::RamPtr(Screen3), 0xEE, 64768);
  FliNextFrame();
  const std::size_t length = odd.size();
  EXPECT_EQ(FliOffset, 128 + length);
  const std::uint8_t* staged = rtl::RamPtr(Screen3);
  EXPECT_EQ(0, std::memcmp(staged, odd.data() + 4, length - 4));
  EXPECT_EQ(staged[length - 4], 0x10);
  EXPECT_EQ(staged[length - 3], 0xEE);
  FliNextFrame();
  EXPECT_EQ(FliOffset, 128 + length + next.size());
}

// Malformed chunks: the player may show garbage but must touch no memory outside the staging
// buffer and the frame buffer, and must return. (Records whose sizes do not chain through the
// file are refused at loading, below.)
TEST_F(Player, MalformedRecordsStayInsideTheirBuffers) {
  auto record = [](std::uint32_t size_field, std::uint16_t chunks, const Bytes& body) {
    Bytes r(16 + body.size(), 0);
    Put32(r, 0, size_field);
    Put16(r, 4, fli::kFrameMagic);
    Put16(r, 6, chunks);
    std::copy(body.begin(), body.end(), r.begin() + 16);
    return r;
  };
  Bytes huge_chunk(6, 0);
  Put32(huge_chunk, 0, 0xFFFFFFFF);
  Put16(huge_chunk, 4, fli::kChunkCopy);
  Bytes runaway_delta = fli::RawChunk(fli::kChunkLineDelta, {0xF0, 0xFF, 0xFF, 0xFF, 0xFF, 1, 0x7F});
  Bytes wide_delta = fli::RawChunk(fli::kChunkLineDelta, {190, 0, 20, 0, 255, 255, 0x81, 7});
  Bytes short_run = fli::RawChunk(fli::kChunkByteRun, {5, 0x80});
  Bytes short_copy = fli::RawChunk(fli::kChunkCopy, Bytes(100, 3));
  Bytes endless_palette = fli::RawChunk(fli::kChunkPalette, {0xFF, 0xFF, 0, 0, 1, 2, 3});
  Bytes zero_chunk(6, 0);
  Put16(zero_chunk, 4, fli::kChunkBlack);
  Bytes big(70000, 0x81);
  const std::vector<Bytes> records = {
      record(22, 0xFFFF, huge_chunk),
      record(16 + runaway_delta.size(), 1, runaway_delta),
      record(16 + wide_delta.size(), 1, wide_delta),
      record(16 + short_run.size(), 1, short_run),
      record(16 + short_copy.size(), 1, short_copy),
      record(16 + endless_palette.size(), 1, endless_palette),
      record(16 + 6, 0xFFFF, zero_chunk),
      record(64771, 0xFFFF, Bytes(big.begin(), big.begin() + 64771 - 16)),
  };
  for (const Bytes& r : records) {
    Load(FliFile({r, r}, 1));
    // Everything below the staging buffer, and the font block right after it.
    const std::uint8_t* ram = p->r.machine.memory().Ram();
    const std::uint32_t staging = std::uint32_t{Screen3} << 4;
    const std::uint32_t font_end = (std::uint32_t{BigFont} << 4) + kBigFontBytes;
    ASSERT_GE(std::uint32_t{BigFont} << 4, staging + 64768);
    auto snapshot = [&] {
      Bytes below(ram + 0x600, ram + staging);
      Bytes above(ram + staging + 64768, ram + font_end);
      below.insert(below.end(), above.begin(), above.end());
      return below;
    };
    const Bytes before = snapshot();
    for (int i = 0; i < 3; ++i) {
      FliNextFrame();
      FliNextFrameMasked();
    }
    EXPECT_TRUE(before == snapshot()) << "record of " << r.size() << " bytes";
  }
}

// A frame count of 0, or one whose records (and the closing one) the file cannot hold, is an
// invalid file: the player would otherwise never reach the frame the scenes wait for.
TEST_F(Player, AFrameCountTheFileCannotHoldIsRejected) {
  const Bytes two = FliFile({CopyRecord(1), CopyRecord(2), fli::Record({})}, 2);
  Bytes cut_record = two;
  Put32(cut_record, 128, 64771);  // the first record's size runs past the file's end
  cut_record.resize(128 + 64771 - 1);
  Bytes short_record = two;
  Put32(short_record, 128, 15);  // shorter than a record header
  struct Case {
    const char* name;
    Bytes file;
    bool valid;
  } cases[] = {
      {"no frames", FliFile({fli::Record({})}, 0), false},
      {"two frames", two, true},
      {"three frames in two", FliFile({CopyRecord(1), CopyRecord(2), fli::Record({})}, 3), false},
      {"FFFFh frames", FliFile({CopyRecord(1), CopyRecord(2), fli::Record({})}, 0xFFFF), false},
      {"a record past the end", cut_record, false},
      {"a record shorter than its header", short_record, false},
  };
  for (const Case& c : cases) {
    Start("fli_count", c.file);
    testing::internal::CaptureStdout();
    int code = -1;
    try {
      FliLoad(static_cast<std::uint32_t>(c.file.size()));
    } catch (const rtl::ProgramExit& e) {
      code = e.code;
    }
    const bool refused = testing::internal::GetCapturedStdout().find("Invalid FLI File") != std::string::npos;
    EXPECT_EQ(refused, !c.valid) << c.name;
    EXPECT_EQ(code, c.valid ? -1 : 0) << c.name;
  }
}

// The show's four animations, from the data file the build makes, decode frame for frame and
// palette for palette as the generator's reader decodes them (which ffmpeg agrees with).
TEST(PlayerOnTheDataFile, EveryAnimationMatchesTheReference) {
  std::ifstream in(std::string(KV_TEST_DATA_DIR) + "/kelvoran.dat", std::ios::binary);
  ASSERT_TRUE(in) << KV_TEST_DATA_DIR;
  for (const fli::AnimationBlock& a : fli::AnimationBlocks()) {
    Bytes block(a.size);
    in.seekg(formats::BlockOffset(a.block));
    in.read(reinterpret_cast<char*>(block.data()), static_cast<std::streamsize>(a.size));
    ASSERT_TRUE(in) << a.name;
    std::string error;
    const auto frames = fli::DecodeFrames(block.data(), block.size(), false, &error);
    ASSERT_TRUE(frames) << a.name << ": " << error;

    scene_rig::Prepared p(std::string("fli_") + a.name, {block});
    for (int i = 0; i < 256; ++i) SetDacColor(static_cast<std::uint8_t>(i), 0, 0, 0);
    FliLoad(static_cast<std::uint32_t>(a.size));
    ASSERT_EQ(FliFrameCount, frames->size()) << a.name;
    for (std::size_t f = 0; f < frames->size(); ++f) {
      FliNextFrame();
      const fli::Frame& want = (*frames)[f];
      int differ = 0;
      for (int i = 0; i < 64000; ++i) differ += p.FramePixel(i) != want.pixels[i];
      ASSERT_EQ(differ, 0) << a.name << " frame " << f + 1;
      for (int i = 0; i < 256; ++i) {
        const std::array<std::uint8_t, 3> rgb = {want.palette[i * 3], want.palette[i * 3 + 1], want.palette[i * 3 + 2]};
        ASSERT_EQ(p.Dac(i), rgb) << a.name << " frame " << f + 1 << " entry " << i;
      }
    }
    FliFree();
  }
}

}  // namespace
