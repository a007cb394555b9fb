// The VGA card through the same bus, memory and int 10h the program uses: the CPU write path
// in each mode, the renderer over known memory, text cells, the DACs, the display timing and the
// frame latch.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "pc/bios.h"
#include "pc/machine.h"
#include "pc/vga/rom_font.h"
#include "pc/vga/vga.h"

namespace {

using pc::vga::Vga;

std::uint32_t Crc32(const std::vector<std::uint8_t>& bytes) {
  std::uint32_t crc = 0xFFFFFFFFu;
  for (auto b : bytes) {
    crc ^= b;
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1)));
  }
  return ~crc;
}

std::uint32_t Rgb(int r, int g, int b) {
  return (pc::vga::Dac6To8(static_cast<std::uint8_t>(r)) << 16) |
         (pc::vga::Dac6To8(static_cast<std::uint8_t>(g)) << 8) | pc::vga::Dac6To8(static_cast<std::uint8_t>(b));
}

struct Card {
  explicit Card(pc::vga::VgaConfig config = {}) : m(Config()), vga(m, std::move(config)) {}
  static pc::MachineConfig Config() {
    pc::MachineConfig c;
    c.profile = pc::FindProfile("authentic");
    return c;
  }
  void Out(std::uint16_t port, std::uint8_t v) { m.bus().Out8(port, v); }
  std::uint8_t In(std::uint16_t port) { return m.bus().In8(port); }
  void OutW(std::uint16_t port, std::uint16_t v) { m.bus().Out16(port, v); }
  void Poke(std::uint16_t seg, std::uint16_t off, std::uint8_t v) { m.memory().Write8(seg, off, v); }
  std::uint8_t Peek(std::uint16_t seg, std::uint16_t off) { return m.memory().Read8(seg, off); }
  pc::Registers Int10(std::uint16_t ax, std::uint16_t bx = 0, std::uint16_t cx = 0, std::uint16_t dx = 0) {
    pc::Registers r;
    r.ax = ax;
    r.bx = bx;
    r.cx = cx;
    r.dx = dx;
    m.cpu().Int(0x10, r);
    return r;
  }
  // Read-modify-write of an indexed register, as the program does it.
  void Rmw(std::uint16_t index_port, std::uint8_t index, std::uint8_t and_mask, std::uint8_t or_mask) {
    Out(index_port, index);
    const auto v = In(index_port + 1);
    Out(index_port + 1, static_cast<std::uint8_t>((v & and_mask) | or_mask));
  }
  void SetDac(int i, int r, int g, int b) {
    Out(0x3C8, static_cast<std::uint8_t>(i));
    Out(0x3C9, static_cast<std::uint8_t>(r));
    Out(0x3C9, static_cast<std::uint8_t>(g));
    Out(0x3C9, static_cast<std::uint8_t>(b));
  }
  std::vector<std::uint8_t> ReadDac() {
    std::vector<std::uint8_t> bytes;
    Out(0x3C7, 0);
    for (int i = 0; i < 768; ++i) bytes.push_back(In(0x3C9));
    return bytes;
  }
  // Mode 13h switched to unchained mode with the given offset (the program's InitUnchained).
  void Unchained(std::uint8_t logical_width) {
    Int10(0x0013);
    Rmw(0x3C4, 0x04, 0xF7, 0x04);
    Rmw(0x3CE, 0x05, 0xEF, 0x00);
    Rmw(0x3CE, 0x06, 0xFD, 0x00);
    OutW(0x3C4, 0x0F02);
    m.memory().Fill(0xA0000, 0, 0x10000);
    Rmw(0x3D4, 0x14, 0xBF, 0x00);
    Rmw(0x3D4, 0x17, 0xFF, 0x40);
    Out(0x3D4, 0x13);
    Out(0x3D5, logical_width);
  }
  // Mode 13h switched to the 80x50 block-pixel mode.
  void Block() {
    Int10(0x0013);
    OutW(0x3C4, 0x0604);
    OutW(0x3C4, 0x0F02);
    OutW(0x3D4, 0x0014);
    OutW(0x3D4, 0xE317);
    Rmw(0x3D4, 0x09, 0xE0, 0x07);
  }
  void PutPixelUnchained(int x, int y, std::uint8_t colour, int logical_width) {
    OutW(0x3C4, static_cast<std::uint16_t>(((1 << (x & 3)) << 8) | 0x02));
    Poke(0xA000, static_cast<std::uint16_t>(y * logical_width * 2 + (x >> 2)), colour);
  }
  // The program's SetCharWidth8.
  void CharWidth8() {
    Rmw(0x3C4, 0x01, 0xFF, 0x01);
    Out(0x3C2, In(0x3CC) & 0xF3);
    In(0x3DA);
    Out(0x3C0, 0x13);
    Out(0x3C0, 0x00);
    Out(0x3C0, 0x20);
  }
  // Runs until the next frame is latched (start address taken at the retrace before it).
  void NextLatchedFrame() {
    const auto n = vga.FramesLatched();
    while (vga.FramesLatched() == n) m.clock().Idle();
  }
  // Every (plane, offset) holding `marker`.
  std::set<std::pair<int, int>> Find(std::uint8_t marker) const {
    std::set<std::pair<int, int>> hits;
    for (int p = 0; p < 4; ++p) {
      for (int o = 0; o < 0x10000; ++o) {
        if (vga.Plane(p)[o] == marker) hits.insert({p, o});
      }
    }
    return hits;
  }
  std::vector<std::uint8_t> Snapshot() const {
    return std::vector<std::uint8_t>(vga.Plane(0), vga.Plane(0) + 4 * Vga::kPlaneSize);
  }
  // Every (plane, offset) that differs from the snapshot.
  std::set<std::pair<int, int>> Changed(const std::vector<std::uint8_t>& before) const {
    std::set<std::pair<int, int>> hits;
    for (std::size_t i = 0; i < before.size(); ++i) {
      if (vga.Plane(0)[i] != before[i])
        hits.insert({static_cast<int>(i / Vga::kPlaneSize), static_cast<int>(i % Vga::kPlaneSize)});
    }
    return hits;
  }
  pc::Machine m;
  Vga vga;
};

std::uint32_t Pixel(const pc::vga::Frame& f, int x, int y) {
  return f.pixels.at(static_cast<std::size_t>(y) * f.width + x);
}

TEST(Vga, DefaultDacsAfterModeSets) {
  Card c;
  c.Int10(0x0013);
  auto bytes = c.ReadDac();
  unsigned sum = 0;
  for (auto b : bytes) sum += b;
  EXPECT_EQ(sum, 19020u);
  EXPECT_EQ(Crc32(bytes), 0xFF44CF88u);
  EXPECT_EQ(c.vga.PelMask(), 0xFF);

  c.Int10(0x0003);
  bytes = c.ReadDac();
  std::vector<std::uint8_t> ega(bytes.begin(), bytes.begin() + 192);
  sum = 0;
  for (auto b : ega) sum += b;
  EXPECT_EQ(sum, 6048u);
  EXPECT_EQ(Crc32(ega), 0xA3D2AA58u);
  EXPECT_EQ(Crc32(bytes), 0x5CBC4E8Cu);
  EXPECT_EQ(c.vga.DacEntry(20), (std::array<std::uint8_t, 3>{0x2A, 0x15, 0x00}));
}

TEST(Vga, DacIndexAutoIncrementsAndKeepsSixBits) {
  Card c;
  c.Out(0x3C8, 0xFE);
  for (int v : {0x41, 0x02, 0x03, 0x04, 0x05, 0xFF, 0x07, 0x08, 0x09}) c.Out(0x3C9, static_cast<std::uint8_t>(v));
  EXPECT_EQ(c.vga.DacEntry(0xFE), (std::array<std::uint8_t, 3>{0x01, 0x02, 0x03}));
  EXPECT_EQ(c.vga.DacEntry(0xFF), (std::array<std::uint8_t, 3>{0x04, 0x05, 0x3F}));
  EXPECT_EQ(c.vga.DacEntry(0x00), (std::array<std::uint8_t, 3>{0x07, 0x08, 0x09}));  // wrapped
  EXPECT_EQ(c.In(0x3C8), 0x01);
  // Two components then a new index: the unfinished entry is dropped.
  c.Out(0x3C9, 0x11);
  c.Out(0x3C9, 0x12);
  c.Out(0x3C8, 0x05);
  c.Out(0x3C9, 0x21);
  c.Out(0x3C9, 0x22);
  c.Out(0x3C9, 0x23);
  EXPECT_EQ(c.vga.DacEntry(0x05), (std::array<std::uint8_t, 3>{0x21, 0x22, 0x23}));
  EXPECT_EQ(c.vga.DacEntry(0x01), (std::array<std::uint8_t, 3>{0x00, 0x00, 0x2A}));

  c.Out(0x3C7, 0xFF);
  EXPECT_EQ(c.In(0x3C7), 0x03);  // read mode
  std::vector<int> read;
  for (int i = 0; i < 6; ++i) read.push_back(c.In(0x3C9));
  EXPECT_EQ(read, (std::vector<int>{0x04, 0x05, 0x3F, 0x07, 0x08, 0x09}));
}

TEST(Vga, CpuWritesReachPlanesByMode) {
  struct Case {
    const char* mode;
    std::uint16_t seg, off;
    std::uint8_t map_mask;  // 0: leave as the mode set it
    std::set<std::pair<int, int>> hits;
  };
  const std::vector<Case> cases = {
      {"13h", 0xA000, 0x0000, 0, {{0, 0x0000}}},
      {"13h", 0xA000, 0x0001, 0, {{1, 0x0000}}},
      {"13h", 0xA000, 0x0143, 0, {{3, 0x0140}}},  // (323, 0): plane 3, dword 80
      {"13h", 0xA000, 0xFFFF, 0, {{3, 0xFFFC}}},
      {"13h", 0xB800, 0x0000, 0, {}},  // outside the A000h window
      {"unchained", 0xA000, 161, 0x02, {{1, 161}}},
      {"unchained", 0xA000, 0x3EA8, 0x05, {{0, 0x3EA8}, {2, 0x3EA8}}},
      {"unchained", 0xA000, 0x0010, 0x0F, {{0, 16}, {1, 16}, {2, 16}, {3, 16}}},
      {"text", 0xB800, 0x0000, 0, {{0, 0x0000}}},  // character
      {"text", 0xB800, 0x0001, 0, {{1, 0x0000}}},  // attribute
      {"text", 0xB800, 0x0F9F, 0, {{1, 0x0F9E}}},
      {"text", 0xA000, 0x0000, 0, {}},
  };
  for (const Case& k : cases) {
    Card c;
    const std::string mode = k.mode;
    if (mode == "13h") c.Int10(0x0013);
    if (mode == "unchained") c.Unchained(80);
    if (mode == "text") c.Int10(0x0003);
    if (k.map_mask) c.OutW(0x3C4, static_cast<std::uint16_t>((k.map_mask << 8) | 0x02));
    const auto before = c.Snapshot();
    c.Poke(k.seg, k.off, 0xA5);
    EXPECT_EQ(c.Changed(before), k.hits) << k.mode << " " << std::hex << k.seg << ":" << k.off;
    if (!k.hits.empty() && mode != "unchained") {
      EXPECT_EQ(c.Peek(k.seg, k.off), 0xA5) << k.mode << " read back";
    }
  }
}

// A single load or store costs more than a byte of a block move, and reads more than writes.
TEST(Vga, VideoMemoryChargesSingleAndBlockRates) {
  Card c;
  c.Int10(0x0013);
  const pc::CostProfile& p = c.m.clock().Profile();
  std::vector<std::uint8_t> buf(1000, 7);
  struct Case {
    const char* what;
    std::function<void()> op;
    pc::Nanos want;
  };
  const std::vector<Case> cases = {
      {"store", [&] { c.Poke(0xA000, 5, 1); }, p[pc::Cost::kVgaWriteByte]},
      {"load", [&] { c.Peek(0xA000, 5); }, p[pc::Cost::kVgaReadByte]},
      {"block write", [&] { c.m.memory().WriteBlock(0xA0000, buf.data(), buf.size()); },
       1000 * p[pc::Cost::kVgaWriteBlockByte]},
      {"block read", [&] { c.m.memory().ReadBlock(0xA0000, buf.data(), buf.size()); },
       1000 * p[pc::Cost::kVgaReadBlockByte]},
  };
  for (const Case& k : cases) {
    const pc::Nanos t0 = c.m.clock().Now();
    k.op();
    EXPECT_EQ(c.m.clock().Now() - t0, k.want) << k.what;
  }
  EXPECT_LT(p[pc::Cost::kVgaReadBlockByte], p[pc::Cost::kVgaReadByte]);
  EXPECT_GT(p[pc::Cost::kVgaReadBlockByte], p[pc::Cost::kVgaWriteBlockByte]);
}

TEST(Vga, UnchainedReadsFollowReadMapSelect) {
  Card c;
  c.Unchained(80);
  c.PutPixelUnchained(6, 0, 0x66, 80);  // plane 2, byte 1
  c.Out(0x3CE, 0x04);
  c.Out(0x3CF, 0x02);
  EXPECT_EQ(c.Peek(0xA000, 1), 0x66);
  c.Out(0x3CF, 0x01);
  EXPECT_EQ(c.Peek(0xA000, 1), 0x00);
}

TEST(Vga, ChainedModeShowsByteYTimes320PlusX) {
  Card c;
  c.Int10(0x0013);
  c.SetDac(7, 63, 0, 0);
  c.SetDac(9, 0, 63, 0);
  const std::vector<std::pair<int, int>> points = {{0, 0}, {319, 0}, {1, 1}, {123, 77}, {319, 199}};
  for (auto [x, y] : points) c.Poke(0xA000, static_cast<std::uint16_t>(y * 320 + x), 7);
  c.Poke(0xA000, 64000, 9);  // past the shown 64000 bytes
  const auto f = c.vga.Render();
  EXPECT_EQ(f.mode, "13h");
  ASSERT_EQ(f.width, 320);
  ASSERT_EQ(f.height, 200);
  int red = 0;
  for (auto px : f.pixels) {
    EXPECT_NE(px, Rgb(0, 63, 0));
    red += px == Rgb(63, 0, 0);
  }
  EXPECT_EQ(red, static_cast<int>(points.size()));
  for (auto [x, y] : points) EXPECT_EQ(Pixel(f, x, y), Rgb(63, 0, 0)) << x << "," << y;
}

TEST(Vga, UnchainedStartAddressPansFromTheNextFrame) {
  Card c;
  c.Unchained(80);
  EXPECT_EQ(c.Find(0).size(), 4u * 65536);  // all four planes cleared, not only the shown part
  c.PutPixelUnchained(5, 1, 0x33, 80);
  EXPECT_EQ(c.Find(0x33), (std::set<std::pair<int, int>>{{1, 161}}));
  c.PutPixelUnchained(160, 100, 0x0C, 80);  // plane 0, 16040
  c.PutPixelUnchained(161, 100, 0x0A, 80);
  c.PutPixelUnchained(160, 101, 0x0E, 80);
  EXPECT_EQ(c.Find(0x0C), (std::set<std::pair<int, int>>{{0, 16040}}));
  // SetStartAddress(40, 100): start 100 x 160 + 40.
  const std::uint16_t start = 100 * 80 * 2 + 40;
  c.OutW(0x3D4, static_cast<std::uint16_t>((start & 0xFF00) | 0x0C));
  c.OutW(0x3D4, static_cast<std::uint16_t>((start << 8) | 0x0D));
  EXPECT_EQ(c.vga.Render().pixels[0], 0u) << "start address applies only from the next frame";
  c.m.bus().PollUntil(0x3DA, 0x08, 0x08);
  c.NextLatchedFrame();
  EXPECT_EQ(c.vga.LatchedStart(), 16040);
  const auto f = c.vga.Render();
  EXPECT_EQ(f.mode, "unchained");
  const auto& dac = c.vga;
  auto shown = [&](int index) {
    auto e = dac.DacEntry(index);
    return Rgb(e[0], e[1], e[2]);
  };
  EXPECT_EQ(Pixel(f, 0, 0), shown(0x0C));
  EXPECT_EQ(Pixel(f, 1, 0), shown(0x0A));
  EXPECT_EQ(Pixel(f, 0, 1), shown(0x0E));
}

TEST(Vga, UnchainedLogicalWidth40) {
  Card c;
  c.Unchained(40);
  c.PutPixelUnchained(319, 0, 0x0C, 40);
  c.PutPixelUnchained(0, 1, 0x0A, 40);
  EXPECT_EQ(c.Find(0x0C), (std::set<std::pair<int, int>>{{3, 79}}));
  EXPECT_EQ(c.Find(0x0A), (std::set<std::pair<int, int>>{{0, 80}}));
  const auto f = c.vga.Render();
  auto e = c.vga.DacEntry(0x0C);
  EXPECT_EQ(Pixel(f, 319, 0), Rgb(e[0], e[1], e[2]));
  e = c.vga.DacEntry(0x0A);
  EXPECT_EQ(Pixel(f, 0, 1), Rgb(e[0], e[1], e[2]));
}

TEST(Vga, BlockModeCellIsFourByFourPixels) {
  Card c;
  c.Block();
  EXPECT_EQ(c.vga.Crtc(0x09), 0x47);
  c.m.memory().Fill(0xA0000, 0, 16000);
  c.SetDac(5, 63, 63, 0);
  c.SetDac(6, 0, 63, 63);
  c.Poke(0xA000, 80 * 2 + 3, 5);    // block (3, 2)
  c.Poke(0xA000, 80 * 49 + 79, 5);  // block (79, 49), the last shown
  c.Poke(0xA000, 4000, 6);          // row 50: never shown
  EXPECT_EQ(c.Find(5).size(), 8u);  // each byte lands in all four planes
  const auto f = c.vga.Render();
  EXPECT_EQ(f.mode, "block");
  int yellow = 0;
  for (int y = 0; y < 200; ++y) {
    for (int x = 0; x < 320; ++x) {
      const auto px = Pixel(f, x, y);
      EXPECT_NE(px, Rgb(0, 63, 63));
      if (px == Rgb(63, 63, 0)) {
        ++yellow;
        const bool in_first = x >= 12 && x < 16 && y >= 8 && y < 12;
        const bool in_last = x >= 316 && y >= 196;
        EXPECT_TRUE(in_first || in_last) << x << "," << y;
      }
    }
  }
  EXPECT_EQ(yellow, 32);
}

TEST(Vga, ModeSetsProgramRegistersAndClearMemory) {
  Card c;
  c.Unchained(80);
  c.m.memory().Fill(0xA0000, 0x77, 0x10000);
  c.Int10(0x0013);
  EXPECT_TRUE(c.Find(0x77).empty());
  EXPECT_EQ(c.vga.Seq(4), 0x0E);
  EXPECT_EQ(c.vga.Crtc(0x14), 0x40);
  EXPECT_EQ(c.vga.Crtc(0x17), 0xA3);
  EXPECT_EQ(c.vga.Crtc(0x13), 0x28);
  EXPECT_EQ(c.vga.Crtc(0x09), 0x41);
  EXPECT_EQ(c.vga.Misc(), 0x63);
  EXPECT_EQ(c.m.memory().Read8(pc::bda::kVideoMode), 0x13);

  c.Int10(0x0003);
  EXPECT_EQ(c.vga.Misc(), 0x67);
  EXPECT_EQ(c.vga.Attr(0x10), 0x0C);
  EXPECT_EQ(c.vga.Crtc(0x0A), 0x0D);  // cursor type 0607h scaled to the 16-line cell
  EXPECT_EQ(c.vga.Crtc(0x0B), 0x0E);
  for (std::uint16_t off : {0, 2, 3998, 0x7FFE}) {
    EXPECT_EQ(c.Peek(0xB800, off), ' ');
    EXPECT_EQ(c.Peek(0xB800, off + 1), 0x07);
  }
  EXPECT_EQ(c.m.memory().Read16(0x460), 0x0607);
}

TEST(Vga, SixteenBitOutputsWriteIndexThenData) {
  Card c;
  std::vector<std::string> log;
  c.m.bus().SetLog(&log);
  c.OutW(0x3C4, 0x0702);
  c.OutW(0x3CE, 0x0204);
  c.OutW(0x3D4, 0x3E0C);
  EXPECT_EQ(c.vga.Seq(2), 0x07);
  EXPECT_EQ(c.vga.Gc(4), 0x02);
  EXPECT_EQ(c.vga.Crtc(0x0C), 0x3E);
  // CRTC 00h-07h are write-protected by 11h bit 7, except the line-compare bit of 07h.
  c.OutW(0x3D4, 0x1001);
  EXPECT_EQ(c.vga.Crtc(0x01), 0x4F);
  c.OutW(0x3D4, 0x0007);
  EXPECT_EQ(c.vga.Crtc(0x07), 0x0F);
}

// Misc output bit 0 moves the CRTC and status ports between 3B4h/3B5h/3BAh and 3D4h/3D5h/3DAh;
// the other set reads FFh and ignores writes.
TEST(Vga, CrtcAndStatusPortsFollowTheAddressSet) {
  Card c;
  c.m.clock().AdvanceTo(pc::vga::CharClockTime(413 * 100));  // in the retrace
  c.Out(0x3D4, 0x0C);
  c.Out(0x3D5, 0x12);
  EXPECT_EQ(c.In(0x3B5), 0xFF);
  EXPECT_EQ(c.In(0x3BA), 0xFF);
  EXPECT_EQ(c.In(0x3DA), 0x09);
  c.Out(0x3B4, 0x0D);  // not decoded: the index stays 0Ch
  c.Out(0x3C2, c.In(0x3CC) & 0xFE);
  EXPECT_EQ(c.In(0x3D5), 0xFF);
  EXPECT_EQ(c.In(0x3DA), 0xFF);
  EXPECT_EQ(c.In(0x3BA), 0x09);
  EXPECT_EQ(c.In(0x3B4), 0x0C);
  EXPECT_EQ(c.In(0x3B5), 0x12);
  c.Out(0x3B5, 0x34);
  c.Out(0x3D5, 0x56);
  EXPECT_EQ(c.vga.Crtc(0x0C), 0x34);
  // A poll of the decoded status port waits for the pulse's end; the other set never changes.
  EXPECT_EQ(c.vga.NextChange(0x3BA, 0xFF), pc::vga::CharClockTime(414 * 100));
  EXPECT_EQ(c.vga.NextChange(0x3DA, 0xFF), pc::kNever);
  c.Out(0x3C2, 0x67);
  EXPECT_EQ(c.vga.NextChange(0x3DA, 0xFF), pc::vga::CharClockTime(414 * 100));
  EXPECT_EQ(c.vga.NextChange(0x3BA, 0xFF), pc::kNever);
}

TEST(Vga, ReadingInputStatusResetsTheAttributeFlipFlop) {
  Card c;
  c.Out(0x3C0, 0x13);  // index; the next write would be data
  c.In(0x3DA);
  c.Out(0x3C0, 0x20);  // an index again: palette address source on
  EXPECT_EQ(c.vga.Attr(0x13), 0x08);
  c.In(0x3DA);
  c.Out(0x3C0, 0x12);  // index without bit 5: the display blanks
  c.Out(0x3C0, 0x0F);
  EXPECT_EQ(c.In(0x3C1), 0x0F);
  auto f = c.vga.Render();
  for (auto px : f.pixels) ASSERT_EQ(px, 0u);
  c.Out(0x3C0, 0x20);
  f = c.vga.Render();
  EXPECT_NE(f.hash, pc::vga::Frame{}.hash);
  bool lit = false;
  for (auto px : f.pixels) lit |= px != 0;
  EXPECT_TRUE(lit);  // the DOS prompt is back
}

// Glyph at 16 lines whose every line is `bits`.
void LoadCharacter(Card& c, std::uint8_t code, std::uint8_t bits) {
  for (int i = 0; i < 16; ++i) c.Poke(0x5000, static_cast<std::uint16_t>(i), bits);
  pc::Registers r;
  r.ax = 0x1100;
  r.bx = 0x1000;  // BH 16 bytes, BL block 0
  r.cx = 1;
  r.dx = code;
  r.es = 0x5000;
  r.bp = 0;
  c.m.cpu().Int(0x10, r);
}

TEST(Vga, TextCellsWithUserCharactersAtNineAndEightDots) {
  Card c;
  c.Int10(0x0003);
  LoadCharacter(c, 0x80, 0x81);  // dots 0 and 7
  LoadCharacter(c, 0xC4, 0x81);  // a line-graphics code
  EXPECT_EQ(c.vga.Seq(2), 0x03);
  EXPECT_EQ(c.vga.Seq(4), 0x03);
  EXPECT_EQ(c.vga.Gc(4), 0x00);
  EXPECT_EQ(c.vga.Gc(5), 0x10);
  EXPECT_EQ(c.vga.Gc(6), 0x0E);
  EXPECT_EQ(c.vga.Plane(2)[0x80 * 32 + 5], 0x81);
  for (int cell = 0; cell < 3; ++cell) {
    c.Poke(0xB800, static_cast<std::uint16_t>(2 * cell), cell == 1 ? 0xC4 : 0x80);
    c.Poke(0xB800, static_cast<std::uint16_t>(2 * cell + 1), 0x1A);  // light green on blue
  }
  c.Int10(0x0200, 0, 0, 0x1A1A);                                      // cursor off screen
  const auto fg = Rgb(0x15, 0x3F, 0x15), bg = Rgb(0x00, 0x00, 0x2A);  // DAC 58 and 1

  auto f = c.vga.Render();
  ASSERT_EQ(f.width, 720);
  ASSERT_EQ(f.height, 400);
  const std::vector<std::uint32_t> nine = {fg, bg, bg, bg, bg, bg, bg, fg, bg,  // 80h: ninth dot is background
                                           fg, bg, bg, bg, bg, bg, bg, fg, fg,  // C4h: ninth dot repeats the eighth
                                           fg, bg, bg, bg, bg, bg, bg, fg, bg};
  for (int y : {0, 15}) {
    for (std::size_t x = 0; x < nine.size(); ++x) EXPECT_EQ(Pixel(f, static_cast<int>(x), y), nine[x]) << x;
  }

  c.CharWidth8();
  EXPECT_EQ(c.vga.Attr(0x13), 0x00);
  EXPECT_EQ(c.vga.Misc(), 0x63);
  f = c.vga.Render();
  ASSERT_EQ(f.width, 640);
  const std::vector<std::uint32_t> eight = {fg, bg, bg, bg, bg, bg, bg, fg, fg, bg, bg, bg, bg, bg, bg, fg};
  for (std::size_t x = 0; x < eight.size(); ++x) EXPECT_EQ(Pixel(f, static_cast<int>(x), 7), eight[x]) << x;

  // A mode set reloads the ROM font.
  c.Int10(0x0003);
  EXPECT_EQ(0, std::memcmp(c.vga.Plane(2) + 0x80 * 32, pc::vga::kRomFont8x16 + 0x80 * 16, 16));
  EXPECT_EQ(std::vector<std::uint8_t>(pc::vga::kRomFont8x16 + 'A' * 16, pc::vga::kRomFont8x16 + 'A' * 16 + 16),
            (std::vector<std::uint8_t>{0x00, 0x00, 0x10, 0x38, 0x6C, 0xC6, 0xC6, 0xFE, 0xC6, 0xC6, 0xC6, 0xC6, 0x00,
                                       0x00, 0x00, 0x00}));
}

TEST(Vga, RomFontIsTheVgaShapesInCp437Order) {
  // The glyph table whose SHA-256 is 602906c2...588d593 (4096 bytes), pinned by FNV-1a here.
  std::uint64_t h = 14695981039346656037ull;
  for (std::uint8_t b : pc::vga::kRomFont8x16) h = (h ^ b) * 1099511628211ull;
  EXPECT_EQ(h, 0xa46d25bfd5c609bcull);
  const std::uint8_t kA[16] = {0x00, 0x00, 0x10, 0x38, 0x6C, 0xC6, 0xC6, 0xFE,
                               0xC6, 0xC6, 0xC6, 0xC6, 0x00, 0x00, 0x00, 0x00};
  EXPECT_TRUE(std::equal(kA, kA + 16, pc::vga::kRomFont8x16 + 'A' * 16));
  // The horizontal line reaches the eighth column, so the ninth-column rule joins it.
  EXPECT_EQ(pc::vga::kRomFont8x16[0xC4 * 16 + 7], 0xFF);
  // A mode 3 set puts it in font block 0, 32 bytes per character.
  Card c;
  EXPECT_TRUE(std::equal(kA, kA + 16, c.vga.Plane(2) + 'A' * 32));
}

TEST(Vga, FontBlocksLandAtTheirPlaneTwoOffsets) {
  const std::vector<std::pair<int, int>> blocks = {{0, 0x0000}, {1, 0x4000}, {3, 0xC000}, {4, 0x2000}, {7, 0xE000}};
  for (auto [block, base] : blocks) {
    Card c;
    for (int i = 0; i < 16; ++i) c.Poke(0x5000, static_cast<std::uint16_t>(i), static_cast<std::uint8_t>(0xE0 + i));
    pc::Registers r;
    r.ax = 0x1100;
    r.bx = static_cast<std::uint16_t>(0x1000 | block);
    r.cx = 1;
    r.dx = 0x41;
    r.es = 0x5000;
    c.m.cpu().Int(0x10, r);
    EXPECT_EQ(c.vga.Plane(2)[base + 0x41 * 32 + 3], 0xE3) << block;
  }
}

TEST(Vga, AttributePaletteBlinkAndCursor) {
  Card c;
  c.Int10(0x0003);
  c.Poke(0xB800, 0, 0xDB);  // full block
  c.Poke(0xB800, 1, 0x8C);  // blinking light red on black
  c.Poke(0xB800, 2, ' ');
  c.Poke(0xB800, 3, 0x4E);        // yellow on red
  c.Int10(0x0200, 0, 0, 0x0001);  // cursor on cell 1
  const auto red = Rgb(0x3F, 0x15, 0x15), black = 0u, yellow = Rgb(0x3F, 0x3F, 0x15), dark_red = Rgb(0x2A, 0, 0);
  struct Case {
    int frame;
    std::uint32_t blink_cell, cursor_line;
  };
  // Character blink: 16 frames on, 16 off. Cursor: 8 on, 8 off, lines 13-14 in the
  // foreground colour.
  for (const Case& k :
       std::vector<Case>{{1, red, yellow}, {9, red, dark_red}, {17, black, yellow}, {25, black, dark_red}}) {
    c.m.clock().AdvanceTo(pc::vga::FrameStartTime(k.frame) + 1000);
    const auto f = c.vga.Render();
    EXPECT_EQ(Pixel(f, 4, 4), k.blink_cell) << k.frame;
    EXPECT_EQ(Pixel(f, 13, 13), k.cursor_line) << k.frame;
    EXPECT_EQ(Pixel(f, 13, 12), dark_red) << k.frame;
    EXPECT_EQ(Pixel(f, 13, 15), dark_red) << k.frame;
  }
  // Hidden (CX = 2607h), and parked below the screen.
  c.Int10(0x0100, 0, 0x2607);
  EXPECT_EQ(c.vga.Crtc(0x0A), 0x1E);
  c.m.clock().AdvanceTo(pc::vga::FrameStartTime(33) + 1000);
  EXPECT_EQ(Pixel(c.vga.Render(), 13, 13), dark_red);
  c.Int10(0x0200, 0, 0, 0x1A1A);
  EXPECT_EQ((c.vga.Crtc(0x0E) << 8) | c.vga.Crtc(0x0F), 2106);
  const auto r = c.Int10(0x0300);
  EXPECT_EQ(r.dx, 0x1A1A);
  EXPECT_EQ(r.cx, 0x2607);
}

TEST(Vga, RetracePulsesAt70HzLastingTwoLines) {
  // Walk the status changes over three frames.
  std::vector<pc::Nanos> rises, falls;
  pc::Nanos t = 0;
  auto prev = Vga::InputStatus(0);
  while (t < pc::vga::FrameStartTime(3)) {
    const auto next = Vga::NextStatusChange(t);
    ASSERT_GT(next, t);
    // Nothing changes before `next`.
    EXPECT_EQ(Vga::InputStatus(next - 1), prev);
    EXPECT_EQ(Vga::InputStatus(t + (next - t) / 2), prev);
    const auto now = Vga::InputStatus(next);
    ASSERT_NE(now, prev);
    if ((now & 8) && !(prev & 8)) rises.push_back(next);
    if (!(now & 8) && (prev & 8)) falls.push_back(next);
    prev = now;
    t = next;
  }
  ASSERT_EQ(rises.size(), 3u);
  ASSERT_EQ(falls.size(), 3u);
  for (int k = 0; k < 3; ++k) {
    EXPECT_NEAR(static_cast<double>(rises[k] - pc::vga::FrameStartTime(k)), 412 * 31777.56, 2);
    EXPECT_NEAR(static_cast<double>(falls[k] - rises[k]), 63555, 2);
  }
  EXPECT_NEAR(1e9 / static_cast<double>(rises[2] - rises[1]), 70.086, 0.001);
  // Display enable: off for the last 20 character clocks of a line.
  EXPECT_EQ(Vga::InputStatus(pc::vga::CharClockTime(79)), 0x00);
  EXPECT_EQ(Vga::InputStatus(pc::vga::CharClockTime(80)), 0x01);
  EXPECT_EQ(Vga::InputStatus(pc::vga::CharClockTime(100)), 0x00);
  EXPECT_EQ(Vga::InputStatus(pc::vga::CharClockTime(400 * 100)), 0x01);
}

TEST(Vga, PollLoopSeesEachPulseOnce) {
  Card c;
  // WaitRetrace(count): count polls for bit 3, the extra ones normally single reads.
  auto wait_retrace = [&c](int count) {
    for (int i = 0; i < count; ++i) c.m.bus().PollUntil(0x3DA, 0x08, 0x08);
  };
  wait_retrace(1);
  auto first = c.m.clock().Now();
  EXPECT_EQ(c.In(0x3DA) & 0x08, 0x08);
  wait_retrace(1);    // called again at once: the same retrace
  wait_retrace(100);  // the 99 extra reads land in the same pulse
  EXPECT_LT(c.m.clock().Now() - first, 63555);
  c.m.bus().PollUntil(0x3DA, 0x08, 0x00);
  wait_retrace(180);  // the largest count of the show: still one retrace at 0.25 us a read
  EXPECT_NEAR(static_cast<double>(c.m.clock().Now() - first), 14268123 + 180 * 250, 600);
  Card fresh;
  // A loop that waits for the end of each pulse and then the next start counts 70 pulses a
  // second, one per frame.
  int pulses = 0;
  std::vector<pc::Nanos> starts;
  for (;;) {
    fresh.m.bus().PollUntil(0x3DA, 0x08, 0x08);
    if (fresh.m.clock().Now() >= 1'000'000'000) break;
    starts.push_back(fresh.m.clock().Now());
    ++pulses;
    fresh.m.bus().PollUntil(0x3DA, 0x08, 0x00);
  }
  EXPECT_EQ(pulses, 70);
  for (std::size_t k = 1; k < starts.size(); ++k) {
    EXPECT_NEAR(static_cast<double>(starts[k] - starts[k - 1]), 14268123, 300);
  }
}

TEST(Vga, MaskedStatusChangeIsTheFirstChangeOfThoseBits) {
  // From times across a frame and its edges, the next change of the masked bits is the first
  // status change (walked one by one) at which those bits differ.
  const pc::Nanos pulse = pc::vga::CharClockTime(412 * 100), pulse_end = pc::vga::CharClockTime(414 * 100);
  const pc::Nanos times[] = {0,
                             1,
                             12'345,
                             pc::vga::CharClockTime(80) - 1,
                             pc::vga::CharClockTime(80),
                             pc::vga::CharClockTime(400 * 100),
                             pulse - 1,
                             pulse,
                             pulse + 1,
                             pulse_end - 1,
                             pulse_end,
                             pc::vga::FrameStartTime(1) - 1,
                             pc::vga::FrameStartTime(5) + 999'999};
  for (const std::uint8_t mask : {0x01, 0x08, 0x09, 0xFF}) {
    for (const pc::Nanos t : times) {
      const auto before = Vga::InputStatus(t) & mask;
      pc::Nanos walked = t;
      do {
        walked = Vga::NextStatusChange(walked);
      } while ((Vga::InputStatus(walked) & mask) == before);
      EXPECT_EQ(Vga::NextStatusChange(t, mask), walked) << "mask " << int{mask} << " from " << t;
    }
  }
  EXPECT_EQ(Vga::NextStatusChange(0, 0x06), pc::kNever);  // no timed bit
  // And back: the status has read the same since the change before t, and that was a change.
  for (const pc::Nanos t : times) {
    const pc::Nanos last = Vga::LastStatusChange(t);
    ASSERT_LE(last, t);
    EXPECT_EQ(Vga::InputStatus(last), Vga::InputStatus(t)) << t;
    if (last > 0) {
      EXPECT_EQ(Vga::NextStatusChange(last - 1), last) << t;
    }
  }
}

TEST(Vga, RetraceWaitCallsThePacerWhereSkipsToEveryChangeWould) {
  // The host flushes the sound chip from the pacer, and the chip's blocks follow those flushes:
  // waits must call it at the times a poll that skips only to the next change of any bit does.
  auto every_change = [](Card& c, std::uint8_t want) {
    pc::Clock& clock = c.m.clock();
    const pc::Nanos step = clock.Profile()[pc::Cost::kVgaPort];
    for (;;) {
      const auto v = c.In(0x3DA);
      if ((v & 0x08) == want) return v;
      const pc::Nanos until = std::min(c.m.bus().NextChange(0x3DA), clock.NextEventTime());
      if (until > clock.Now() + step)
        clock.Spend(pc::Cost::kVgaPort, static_cast<std::uint64_t>((until - clock.Now() - 1) / step));
    }
  };
  Card waiting, reference;
  std::vector<pc::Nanos> waiting_paces, reference_paces;
  waiting.m.clock().SetPacer([&](pc::Nanos now) { waiting_paces.push_back(now); });
  reference.m.clock().SetPacer([&](pc::Nanos now) { reference_paces.push_back(now); });
  for (int k = 0; k < 40; ++k) {
    const std::uint8_t want = k % 2 ? 0x00 : 0x08;
    // Some work between the waits, so that they start anywhere in the frame.
    waiting.m.clock().SpendNs(k * 123'457);
    reference.m.clock().SpendNs(k * 123'457);
    EXPECT_EQ(waiting.m.bus().PollUntil(0x3DA, 0x08, want), every_change(reference, want));
    ASSERT_EQ(waiting.m.clock().Now(), reference.m.clock().Now()) << "wait " << k;
  }
  EXPECT_GT(waiting_paces.size(), 200u);
  EXPECT_EQ(waiting_paces, reference_paces);
}

TEST(Vga, RetraceWaitReturnsWhenAReadByReadLoopWould) {
  // A wait skips reads in steps, a loop reads one by one; with a 1 kHz timer whose handler
  // spends an odd amount, both must end at the same time with the same value, having taken
  // the same ticks at the same times.
  struct Run {
    Card c;
    std::vector<pc::Nanos> ticks;
    Run() {
      c.Out(0x43, 0x36);
      c.Out(0x40, 1193 & 0xFF);
      c.Out(0x40, 1193 >> 8);
      auto& cpu = c.m.cpu();
      cpu.SetVector(0x1C, cpu.RegisterHandler(0x2000, [this](pc::Registers&) {
        ticks.push_back(c.m.clock().Now());
        c.m.clock().SpendNs(1'337);
      }));
    }
  };
  const pc::Nanos frame = pc::vga::FrameStartTime(3);
  const pc::Nanos starts[] = {frame,
                              frame + 777,
                              frame + pc::vga::CharClockTime(399 * 100),
                              frame + pc::vga::CharClockTime(412 * 100) - 300,
                              frame + pc::vga::CharClockTime(413 * 100),
                              frame + pc::vga::CharClockTime(440 * 100)};
  for (const pc::Nanos start : starts) {
    for (const std::uint8_t want : {0x08, 0x00}) {
      Run skipping, reading;
      skipping.c.m.clock().AdvanceTo(start);
      reading.c.m.clock().AdvanceTo(start);
      const auto got = skipping.c.m.bus().PollUntil(0x3DA, 0x08, want);
      std::uint8_t v;
      do {
        v = reading.c.In(0x3DA);
      } while ((v & 0x08) != want);
      EXPECT_EQ(skipping.c.m.clock().Now(), reading.c.m.clock().Now()) << start << " want " << int{want};
      EXPECT_EQ(got, v);
      EXPECT_EQ(skipping.ticks, reading.ticks);
    }
  }
  // A wait from the top of the display reads the port at the start, after each event on the
  // way (the display's end, a timer tick) and in the pulse, not once per scan line.
  const pc::Nanos pulse = pc::vga::CharClockTime(3 * pc::vga::kCharsPerFrame + 412 * 100);
  Card events;
  events.m.clock().AdvanceTo(frame);
  std::size_t on_the_way = 0;
  for (; events.m.clock().NextEventTime() < pulse; ++on_the_way) events.m.clock().Idle();
  EXPECT_LE(on_the_way, 3u);
  Card c;
  std::vector<std::string> log;
  c.m.bus().SetLog(&log);
  c.m.clock().AdvanceTo(frame);
  c.m.bus().PollUntil(0x3DA, 0x08, 0x08);
  const auto reads =
      std::count_if(log.begin(), log.end(), [](const std::string& l) { return l.starts_with("in  3DA"); });
  EXPECT_EQ(static_cast<std::size_t>(reads), 2 + on_the_way) << ::testing::PrintToString(log);
  EXPECT_GE(c.m.clock().Now(), pulse);
  EXPECT_LT(c.m.clock().Now(), pulse + 250);  // the first read in the pulse
}

TEST(Vga, LatchesOneFramePerRefreshWithStableHashes) {
  // Each run records the latched frames and, at each latch, a fresh render for comparison:
  // a frame handed on unchanged must still be what the card shows.
  struct Run {
    std::vector<pc::vga::Frame> frames;
    std::vector<std::uint64_t> fresh;
  };
  auto run = [](std::uint8_t mode, bool draw) {
    Card c;
    Run r;
    c.vga.SetFrameSink([&](const pc::vga::Frame& f) {
      r.frames.push_back(f);
      r.fresh.push_back(c.vga.Render().hash);
    });
    c.Int10(mode);
    if (mode == 0x03) {
      c.Poke(0xB800, 0, 'X');
      c.Poke(0xB800, 1, 0x8F);  // blinking
    }
    if (draw) {
      c.m.clock().Schedule(500'000'000, [&c, mode] { c.m.memory().Write8(mode == 0x13 ? 0xA000 : 0xB800, 12, 0x41); });
    }
    c.m.clock().AdvanceTo(1'000'000'000);
    return r;
  };
  for (std::uint8_t mode : {0x13, 0x03}) {
    const auto a = run(mode, false), b = run(mode, false), changed = run(mode, true);
    ASSERT_EQ(a.frames.size(), 70u);
    std::set<std::uint64_t> distinct;
    for (std::size_t k = 0; k < a.frames.size(); ++k) {
      EXPECT_EQ(a.frames[k].time_ns, pc::vga::CharClockTime(static_cast<std::int64_t>(k) * 44900 + 40000));
      EXPECT_EQ(a.frames[k].hash, b.frames[k].hash) << k;
      EXPECT_EQ(a.frames[k].hash, a.fresh[k]) << k;
      EXPECT_EQ(changed.frames[k].hash, changed.fresh[k]) << k;
      const bool after = a.frames[k].time_ns > 500'000'000;
      EXPECT_EQ(a.frames[k].hash != changed.frames[k].hash, after) << k;
      EXPECT_EQ(a.frames[k].mode, mode == 0x13 ? "13h" : "text");
      distinct.insert(a.frames[k].hash);
    }
    // Text blinks: cursor on/off and the character on/off give four pictures.
    EXPECT_EQ(distinct.size(), mode == 0x13 ? 1u : 4u);
  }
  // Without a sink the card still counts its frames.
  Card quiet;
  quiet.m.clock().AdvanceTo(1'000'000'000);
  EXPECT_EQ(quiet.vga.FramesLatched(), 70);
}

std::string TextRow(Card& c, int row) {
  std::string s;
  for (int col = 0; col < 80; ++col)
    s += static_cast<char>(c.Peek(0xB800, static_cast<std::uint16_t>(2 * (row * 80 + col))));
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

TEST(Vga, PowerOnShowsTheDosPrompt) {
  Card c;
  EXPECT_EQ(TextRow(c, 1), "C:\\>cd \\KELVORAN");
  EXPECT_EQ(TextRow(c, 3), "C:\\KELVORAN>kelvoran");
  EXPECT_EQ(TextRow(c, 4), "");
  EXPECT_EQ(c.Peek(0xB800, 2 * (3 * 80) + 1), 0x07);
  const auto pos = c.Int10(0x0300);
  EXPECT_EQ(pos.dx, 0x0400);  // row 4, column 0
  EXPECT_EQ((c.vga.Crtc(0x0E) << 8) | c.vga.Crtc(0x0F), 320);

  pc::vga::VgaConfig config;
  config.dos_screen = "A>dir\nB>x";
  Card custom(config);
  EXPECT_EQ(TextRow(custom, 0), "A>dir");
  EXPECT_EQ(TextRow(custom, 1), "B>x");
  EXPECT_EQ(custom.Int10(0x0300).dx, 0x0103);
}

TEST(Vga, TeletypeScrollsAtTheBottom) {
  pc::vga::VgaConfig config;
  config.dos_screen = "";
  for (int i = 0; i < 26; ++i) config.dos_screen += "line " + std::to_string(i) + "\n";
  Card c(config);
  EXPECT_EQ(TextRow(c, 0), "line 2");
  EXPECT_EQ(TextRow(c, 23), "line 25");
  EXPECT_EQ(TextRow(c, 24), "");
  EXPECT_EQ(c.Int10(0x0300).dx, 0x1800);
  // AH=06h: scroll rows 0-1 up by one, blank filled with the attribute in BH.
  c.Int10(0x0601, 0x1E00, 0x0000, 0x014F);
  EXPECT_EQ(TextRow(c, 0), "line 3");
  EXPECT_EQ(TextRow(c, 1), "");
  EXPECT_EQ(c.Peek(0xB800, 2 * 80 + 1), 0x1E);
  EXPECT_EQ(TextRow(c, 2), "line 4");
}

}  // namespace
