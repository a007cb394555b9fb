/*
 * Builds the data file as its blocks laid end to end, with each block's kind and size taken from
 * formats::BlockInfo. BuildBlock picks the writer for the kind and insists on the exact size,
 * BuildDataFile joins the results in number order, and WriteFileWhole separately puts finished
 * bytes on disk.
 */
#include "datafile.h"

#include <cstdio>
#include <fstream>
#include <stdexcept>
#include <string>

#include "art/pictures.h"
#include "cmp_writer.h"
#include "fli/animations.h"
#include "fonts.h"
#include "formats/blocks.h"
#include "formats/cmp.h"
#include "logo.h"
#include "music/song.h"

namespace datagen {

namespace {

std::vector<std::uint8_t> Identification(std::size_t size) {
  const std::string text =
      "KELVORAN.DAT - pictures, fonts, animations and music of kelvoran (c) 1996 vrel.\r\n"
      "70 blocks, 3209458 bytes, read front to back; no header, no directory.\r\n"
      "Made by kelvoran-datagen: every picture, glyph, frame and note is drawn by its own code.\r\n"
      "Check a copy with: kelvoran-datagen check kelvoran.dat\r\n";
  std::vector<std::uint8_t> out(text.begin(), text.end());
  // Tested before the resize, so that size - 3 cannot wrap below zero and the resize can only pad
  // the text, never cut it.
  if (out.size() + 3 > size) throw std::logic_error("identification text too long");
  out.resize(size - 3, ' ');
  out.push_back('\r');
  out.push_back('\n');
  out.push_back(0x1A);  // DOS end-of-file mark
  return out;
}

std::vector<std::uint8_t> PictureBlock(int block, std::size_t size, const std::string& name) {
  const art::PictureRecipe recipe = art::PictureFor(block);
  // Fitting and encoding must get the same size, since the picture is simplified to exactly that
  // budget.
  const Picture pic = FitToSize(recipe.render, size, recipe.merge);
  return EncodeBlob(pic, size, "block " + std::to_string(block) + " (" + name + ")");
}

}  // namespace

std::vector<std::uint8_t> BuildBlock(int block) {
  const formats::Block& b = formats::BlockInfo(block);
  const std::size_t size = b.size;
  std::vector<std::uint8_t> out;
  switch (b.kind) {
    case formats::BlockKind::kText:
      out = Identification(size);
      break;
    case formats::BlockKind::kLogo:
      out = LogoStrip();
      break;
    case formats::BlockKind::kModule:
      out = music::BuildModuleBlock(size);
      break;
    case formats::BlockKind::kFli:
      out = fli::BuildAnimationBlock(block, size);
      break;
    case formats::BlockKind::kCmp:
    case formats::BlockKind::kRaw:
      if (block == formats::kBlockBigFont) {
        // Font sheets bypass FitToSize, so their glyphs are never simplified; a sheet with too
        // many runs throws instead.
        out = EncodeBlob(BigFontSheet(), size, "big-font sheet");
      } else if (block == formats::kBlockSmallFont) {
        // The sheet's runs stop after its last glyph row: the rest of the screen is never
        // read, and the whole screen's runs would not fit the 2860 bytes.
        auto blob = EncodeCmp(SmallFontSheet(), size, kSmallSheetRows * formats::cmp::kWidth);
        if (!blob) throw std::logic_error("small-font sheet does not fit its block");
        out = *blob;
      } else {
        out = PictureBlock(block, size, b.name);
      }
      break;
  }
  // Some writers, such as LogoStrip, are not told the size, so it is checked here for every kind.
  // A block one byte too long would shift all the blocks after it.
  if (out.size() != size) {
    throw std::logic_error("block " + std::to_string(block) + " came out " + std::to_string(out.size()) +
                           " bytes instead of " + std::to_string(size));
  }
  return out;
}

std::vector<std::uint8_t> BuildDataFile() {
  std::vector<std::uint8_t> file;
  file.reserve(formats::kDataFileSize);
  // Block numbers start at 1, not 0.
  for (int n = 1; n <= formats::kBlockCount; ++n) {
    const auto block = BuildBlock(n);
    file.insert(file.end(), block.begin(), block.end());
  }
  return file;
}

bool WriteFileWhole(const std::string& path, std::span<const std::uint8_t> bytes) {
  const std::string tmp = path + ".tmp";
  bool written;
  {
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // Closing flushes the last buffered bytes, so the stream's state is read only afterwards; a
    // full disk may show up only here. The file is also closed before the rename.
    out.close();
    written = static_cast<bool>(out);
  }
  // The rename is tried only after a complete write; if either fails, the temporary file is
  // removed.
  if (!written || std::rename(tmp.c_str(), path.c_str()) != 0) {
    std::remove(tmp.c_str());
    return false;
  }
  return true;
}

}  // namespace datagen
