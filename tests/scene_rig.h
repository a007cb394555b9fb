// Test rig for the animation player and the scenes: the emulated PC with its VGA in mode 13h,
// the virtual screens, a fixture big font and caption palette, Bank1 and Bank2 filled with
// fixture pictures in colours 0-14, a data file made of the blocks a test names, and the silent
// timer running. This is the state the driver leaves before the first scene.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "banks/banks.h"
#include "core/datastream.h"
#include "core/timer.h"
#include "gfx/fonts.h"
#include "gfx/gfx.h"
#include "logs.h"
#include "program_rig.h"
#include "rtl/rtl.h"
#include "xms/xms.h"

namespace scene_rig {

using Bytes = std::vector<std::uint8_t>;

inline const pc::CostProfile& Authentic() { return pc::Profiles()[0]; }

inline std::filesystem::path WriteDataFile(const std::string& tag, const std::vector<Bytes>& blocks) {
  namespace fs = std::filesystem;
  const fs::path dir = fs::temp_directory_path() / ("kv_scene_" + tag + "_" + std::to_string(::getpid()));
  fs::create_directories(dir);
  std::ofstream out(dir / "kelvoran.dat", std::ios::binary);
  for (const Bytes& b : blocks) {
    out.write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
  }
  return dir;
}

// The fixture font: every glyph but the space is a solid block of colour 220 + g mod 16 over
// columns 0 .. width - 2 and rows 2-24 of its cell.
inline std::uint8_t GlyphPixel(int g, int c, int r) {
  if (g == 37) return 0;
  if (c > BigFontWidths[g - 1] - 2 || r < 2 || r > 24) return 0;
  return static_cast<std::uint8_t>(220 + g % 16);
}

// Bank pictures: colours 1-14 in diagonal bands, shifted by slot; rows 0-1 and 192-199 are 0.
inline std::uint8_t BankPixel(int bank, int slot, int x, int y) {
  if (y < 2 || y >= 192) return 0;
  return static_cast<std::uint8_t>(1 + (x / 8 + y / 8 + slot * 3 + bank) % 14);
}

inline std::uint8_t TextColour(int entry, int c) {
  return static_cast<std::uint8_t>((entry - 220) * (c + 1) * 3 % 64 | 1);
}
// Entry 0 is black, as in the show's pictures.
inline std::uint8_t PictureColour(int entry, int c) {
  return entry == 0 ? 0 : static_cast<std::uint8_t>((entry * (c + 2) + 9) % 64);
}

// A 6-bit DAC entry as the renderer shows it.
inline std::uint32_t Rgb(const std::array<std::uint8_t, 3>& dac) {
  return (pc::vga::Dac6To8(dac[0]) << 16) | (pc::vga::Dac6To8(dac[1]) << 8) | pc::vga::Dac6To8(dac[2]);
}
inline std::uint32_t FramePixelRgb(const pc::vga::Frame& f, int x, int y) {
  return f.pixels[static_cast<std::size_t>(y) * f.width + x];
}

struct Prepared {
  rig::ProgramRig r;
  std::string reads;  // the read log, "offset size" per block
  rig::LogTo logging{&reads};

  explicit Prepared(const std::string& tag, const std::vector<Bytes>& blocks,
                    const pc::CostProfile& profile = Authentic())
      : r(Config(WriteDataFile(tag, blocks), profile)) {
    InitVirtualScreens();
    SetMode13h();

    BigFont = rtl::GetMem(kBigFontBytes);
    std::uint8_t* font = rtl::RamPtr(BigFont);
    for (int g = 1; g <= kGlyphCount; ++g) {
      for (int c = 0; c < kBigGlyphWidth; ++c) {
        for (int row = 0; row < kBigGlyphHeight; ++row) {
          font[(g - 1) * kBigGlyphBytes + c * kBigGlyphHeight + row] = GlyphPixel(g, c, row);
        }
      }
    }
    for (int i = 220; i < 256; ++i) {
      for (int c = 0; c < 3; ++c) TextPalette[(i - 220) * 3 + c] = TextColour(i, c);
    }
    for (int i = 0; i < 256; ++i) {
      for (int c = 0; c < 3; ++c) PicturePalette[i * 3 + c] = PictureColour(i, c);
    }

    XmsDetect();
    Bank1 = XmsAlloc(640);
    Bank2 = XmsAlloc(640);
    for (int bank = 1; bank <= 2; ++bank) {
      for (int slot = 0; slot < 10; ++slot) {
        std::uint8_t* px = rtl::RamPtr(Screen1);
        for (int y = 0; y < 200; ++y) {
          for (int x = 0; x < 320; ++x) px[y * 320 + x] = BankPixel(bank, slot, x, y);
        }
        ScreenToBank(Screen1, bank == 1 ? Bank1 : Bank2, slot);
      }
    }
    ClearScreen(Screen1, 0);
    OpenDataFile();
    StartSilentTimer();
  }

  static pc::MachineConfig Config(const std::filesystem::path& dir, const pc::CostProfile& p) {
    pc::MachineConfig config = rig::Config(dir);
    config.profile = &p;
    return config;
  }

  // Inspection without disturbing the scene's state: the card's memory and DAC, uncharged.
  std::uint8_t Pixel(int x, int y) const { return FramePixel(y * 320 + x); }
  // Mode 13h (chain-4): byte p of the window lives in plane p mod 4 at p with its low bits clear.
  std::uint8_t FramePixel(int offset) const { return r.vga.Plane(offset & 3)[offset & 0xFFFC]; }
  std::array<std::uint8_t, 3> Dac(int entry) const { return r.vga.DacEntry(entry); }
  Bytes Slot(std::uint16_t bank, int slot) {
    BankToScreen(bank, slot, Screen1);
    const std::uint8_t* px = rtl::RamPtr(Screen1);
    return Bytes(px, px + 64000);
  }
  // Every latched frame goes to `sink` (called on the program's thread, mid-scene).
  void WatchFrames(std::function<void(const pc::vga::Frame&)> sink) { r.vga.SetFrameSink(std::move(sink)); }
  std::uint32_t DacRgb(int entry) const { return Rgb(Dac(entry)); }
  static Bytes ScreenBytes(std::uint16_t screen) {
    const std::uint8_t* px = rtl::RamPtr(screen);
    return Bytes(px, px + 64000);
  }
};

// The pixels a caption of the fixture font covers, as (offset, value), rows below 199 left out.
inline std::vector<std::pair<int, std::uint8_t>> CaptionPixels(int x, int y, std::string_view text) {
  std::vector<std::pair<int, std::uint8_t>> out;
  for (char ch : text) {
    const int g = GlyphNumber(ch);
    for (int c = 0; c < kBigGlyphWidth; ++c) {
      for (int r = 0; r < kBigGlyphHeight && y + r < 200; ++r) {
        if (const std::uint8_t v = GlyphPixel(g, c, r)) out.emplace_back((y + r) * 320 + x + c, v);
      }
    }
    x += BigFontWidths[g - 1];
  }
  return out;
}

// The palette bytes of `entries` in a 768-byte palette.
inline Bytes Entries(const std::uint8_t* palette, int first, int last) {
  return Bytes(palette + first * 3, palette + (last + 1) * 3);
}

}  // namespace scene_rig
