// Test rig for the program's units: an emulated PC with its VGA card, bound to the runtime,
// and a data file of the right layout built in a temporary directory.
#pragma once

#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "cmp_writer.h"
#include "driver/program.h"
#include "formats/blocks.h"
#include "pc/emu8000/emu8000.h"
#include "pc/machine.h"
#include "pc/vga/vga.h"
#include "rtl/rtl.h"

namespace rig {

inline const pc::CostProfile& FastProfile() {
  const pc::CostProfile* p = pc::FindProfile("fast");
  return p ? *p : pc::Profiles()[0];
}

struct ProgramRig {
  pc::Machine machine;
  pc::vga::Vga vga;
  std::unique_ptr<pc::emu8000::Emu8000> card;  // an AWE32 at 220h when asked for
  explicit ProgramRig(const pc::MachineConfig& config, bool with_card = false) : machine(config), vga(machine) {
    if (with_card) card = std::make_unique<pc::emu8000::Emu8000>(machine);
    rtl::Bind(&machine);
    ResetProgramState();
  }
  ~ProgramRig() {
    rtl::SetObserver(nullptr);
    rtl::Bind(nullptr);
  }
};

// A fixture picture: a palette of 768 six-bit components and 64000 pixels.
inline datagen::Picture FixturePictureOf(const std::vector<std::uint8_t>& palette768,
                                         const std::vector<std::uint8_t>& pixels) {
  datagen::Picture pic;
  for (int i = 0; i < 256; ++i) pic.palette[i] = {palette768[i * 3], palette768[i * 3 + 1], palette768[i * 3 + 2]};
  pic.pixels = pixels;
  return pic;
}

// The picture blob of exactly `size` bytes as datagen writes it (raw for 64768 bytes, else CMP).
inline std::vector<std::uint8_t> EncodeCmp(const std::vector<std::uint8_t>& palette768,
                                           const std::vector<std::uint8_t>& pixels, std::size_t size) {
  return datagen::EncodeBlob(FixturePictureOf(palette768, pixels), size, "fixture picture");
}

// Sheet pixel values of the fixture fonts: glyph g's first column is marked 200 + g at row 0,
// every other glyph pixel is 1 + row.
inline std::vector<std::uint8_t> BigSheet() {
  static const int kWidths[47] = {14, 16, 13, 15, 13, 13, 15, 17, 10, 11, 16, 9,  24, 16, 14, 17,
                                  16, 14, 11, 10, 15, 14, 23, 15, 15, 13, 12, 15, 15, 14, 14, 14,
                                  15, 15, 14, 15, 13, 14, 7,  10, 12, 6,  10, 6,  7,  7,  6};
  std::vector<std::uint8_t> px(64000, 0);
  int x = 0;
  for (int g = 1; g <= 47; ++g) {
    if (g == 23) x = 0;
    const int top = g <= 22 ? 0 : 27;
    for (int c = 0; c < kWidths[g - 1]; ++c) {
      for (int r = 0; r < 27; ++r) px[(top + r) * 320 + x + c] = static_cast<std::uint8_t>(1 + r);
    }
    px[top * 320 + x] = static_cast<std::uint8_t>(200 + g);
    x += kWidths[g - 1];
  }
  return px;
}

inline std::vector<std::uint8_t> SmallSheet() {
  std::vector<std::uint8_t> px(64000, 0);
  for (int g = 1; g <= 47; ++g) {
    const int left = (g <= 39 ? g - 1 : g - 40) * 8;
    const int top = g <= 39 ? 0 : 9;
    for (int c = 0; c < 8; ++c) {
      for (int r = 0; r < 8; ++r) px[(top + r) * 320 + left + c] = static_cast<std::uint8_t>(1 + r);
    }
    px[top * 320 + left] = static_cast<std::uint8_t>(200 + g);
  }
  return px;
}

// Picture n of the fixture: colour n everywhere; pictures 21-28 use 200 + n so the mask's +50
// wraps; pictures 29-38 are dark (value 3) in their left half.
inline std::vector<std::uint8_t> FixturePicture(int n) {
  std::vector<std::uint8_t> px(64000, static_cast<std::uint8_t>(n));
  if (n >= 21 && n <= 28) std::fill(px.begin(), px.end(), static_cast<std::uint8_t>(200 + n));
  if (n >= 29 && n <= 38) {
    for (int p = 0; p < 64000; ++p) px[p] = (p % 320) < 160 ? 3 : 100;
  }
  return px;
}

// The mask: the first 1000 pixels are 255.
inline std::vector<std::uint8_t> FixtureMask() {
  std::vector<std::uint8_t> px(64000, 0);
  std::fill(px.begin(), px.begin() + 1000, 255);
  return px;
}

inline std::vector<std::uint8_t> GreyPalette(int shade) {
  std::vector<std::uint8_t> pal(768);
  for (int i = 0; i < 768; ++i) pal[i] = static_cast<std::uint8_t>((i / 3 + shade) & 63);
  return pal;
}

// The logo strip: byte i of frame f is f + 1.
inline std::vector<std::uint8_t> FixtureStrip() {
  std::vector<std::uint8_t> strip(19840);
  for (std::size_t i = 0; i < strip.size(); ++i) strip[i] = static_cast<std::uint8_t>(i / 640 + 1);
  return strip;
}

// Writes a data file that follows the layout block for block (blocks after the pictures are
// zero bytes) and returns its directory. `truncate_at` cuts the file short.
inline std::filesystem::path WriteFixtureDataFile(const std::string& tag, std::uint32_t truncate_at = 0) {
  namespace fs = std::filesystem;
  const fs::path dir = fs::temp_directory_path() / ("kv_program_" + tag + "_" + std::to_string(::getpid()));
  fs::create_directories(dir);
  std::vector<std::uint8_t> file;
  file.reserve(formats::kDataFileSize);
  auto add = [&file](const std::vector<std::uint8_t>& bytes) { file.insert(file.end(), bytes.begin(), bytes.end()); };
  add(std::vector<std::uint8_t>(573, 'x'));
  add(FixtureStrip());
  add(EncodeCmp(GreyPalette(9), BigSheet(), formats::BlockSize(3)));
  add(EncodeCmp(GreyPalette(5), SmallSheet(), formats::BlockSize(4)));
  for (int n = 1; n <= 38; ++n) {
    if (n == 21) add(EncodeCmp(GreyPalette(0), FixtureMask(), formats::BlockSize(25)));
    add(EncodeCmp(GreyPalette(n), FixturePicture(n), formats::PictureSizes[n - 1]));
  }
  file.resize(formats::kDataFileSize, 0);
  if (truncate_at) file.resize(truncate_at);
  std::ofstream(dir / "kelvoran.dat", std::ios::binary)
      .write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
  return dir;
}

inline pc::MachineConfig Config(const std::filesystem::path& dir) {
  pc::MachineConfig config;
  config.profile = &FastProfile();
  config.data_dir = dir;
  return config;
}

inline pc::ScriptedKey Key(std::uint16_t ax) { return pc::ScriptedKey{pc::BiosKey{ax}, 0}; }
inline constexpr std::uint16_t kEnterKey = 0x1C0D;
inline constexpr std::uint16_t kEscKey = 0x011B;

// The 80x25 text screen as 25 lines of characters.
inline std::string TextLine(pc::Machine& m, int row) {
  std::string line;
  for (int c = 0; c < 80; ++c) line += static_cast<char>(m.memory().Read8(0xB8000 + (row * 80 + c) * 2));
  return line;
}

}  // namespace rig
