/*
 * Turns the blocks of a data file into PNGs in passes: stills first, then the logo, then the
 * animations. Decoded pixels are palette indices, so they go through ToRgb with the block's own
 * palette or one assembled from other blocks, and the bytes then go to WritePng. Each pass also
 * adds labelled 320x200 images to one list in memory, and the contact sheet is laid out from that
 * list, so it has to come last. A failed write ends the export, and pictures already written stay
 * on disk.
 */
#include "export.h"

#include <png.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "art/canvas.h"
#include "cmp_writer.h"
#include "fli/animations.h"
#include "fonts.h"
#include "formats/blocks.h"
#include "formats/check.h"
#include "formats/fli_reader.h"
#include "logo.h"

namespace datagen {

namespace {

// Repeats the top two bits of a 6-bit value at the bottom so that the full range is reached: 63
// gives 252 | 3 = 255 and 32 gives 128 | 2 = 130. A plain shift would stop at 252.
std::uint8_t Scale6(std::uint8_t v) { return static_cast<std::uint8_t>((v << 2) | (v >> 4)); }

struct Thumb {
  std::string label;
  // Must hold all 192000 bytes: the contact sheet loop indexes it with a fixed stride of 320 and
  // no bounds check.
  std::vector<std::uint8_t> rgb;  // 320x200
};

// A tiny label face for the contact sheet: FreeType mono via the art kit's text paths.
void Label(std::vector<std::uint8_t>& rgb, int w, int x, int y, const std::string& text) {
  art::Path p;
  p.Text(text, art::kSansBold, 11, 0, 10);
  const art::Mask m = art::Coverage(p, 1);
  // Only the top left 160x14 of the mask is copied, so a long label is cut at the width of its
  // thumbnail.
  for (int yy = 0; yy < 14; ++yy)
    for (int xx = 0; xx < 160; ++xx)
      if (m[yy * art::W + xx] > 0.5f) {
        const std::size_t at = (static_cast<std::size_t>(y + yy) * w + x + xx) * 3;
        if (at + 2 < rgb.size()) rgb[at] = rgb[at + 1] = rgb[at + 2] = 230;
      }
}

// A caption drawn with the big-font sheet's glyphs, as the program draws it (0 transparent).
void DrawCaption(std::vector<std::uint8_t>& px, const DecodedBlob& sheet, int x, int y, const std::string& text) {
  for (char ch : text) {
    const char up = static_cast<char>(ch >= 'a' && ch <= 'z' ? ch - 32 : ch);
    const char* at = std::strchr(kGlyphChars, up);
    // strchr also matches the terminator, hence the second test. A character without a glyph is
    // dropped and takes no width.
    if (!at || !*at) continue;
    const int g = static_cast<int>(at - kGlyphChars) + 1;
    const GlyphPlace src = BigGlyphPlace(g);
    const int w = kGlyphWidths[g - 1];
    for (int c = 0; c < w; ++c)
      for (int r = 0; r < kBigCellH && y + r < 200; ++r) {
        const std::uint8_t v = sheet.pixels[(src.y + r) * 320 + src.x + c];
        // Clipping covers the right and bottom edges only, so x and y must not be negative.
        if (v && x + c < 320) px[(y + r) * 320 + x + c] = v;
      }
    x += w;
  }
}

// Bank4 as prepared: the darks (0-5) as noise in 1-14, the rest as noise in 50-63, captioned.
std::vector<std::uint8_t> Bank4Preview(const std::vector<std::uint8_t>& pixels, const DecodedBlob& sheet) {
  std::vector<std::uint8_t> px(pixels.size());
  std::uint32_t seed = 0x2545F491u;
  for (std::size_t i = 0; i < px.size(); ++i) {
    seed = seed * 1664525u + 1013904223u;
    // The high half of the state is used because the low bits of a generator modulo 2^32 repeat
    // after short cycles. With the fixed seed, the noise is the same on each run.
    const int noise = static_cast<int>((seed >> 16) % 14);
    px[i] = static_cast<std::uint8_t>(pixels[i] < 6 ? noise + 1 : noise + 50);
  }
  DrawCaption(px, sheet, 40, 150, "there is something");
  DrawCaption(px, sheet, 100, 175, "out there");
  return px;
}

}  // namespace

// Palette components must lie in 0-63: a 64 would wrap to 4 in Scale6.
std::vector<std::uint8_t> ToRgb(const std::vector<std::uint8_t>& px, const Palette& pal) {
  std::vector<std::uint8_t> rgb(px.size() * 3);
  for (std::size_t i = 0; i < px.size(); ++i) {
    const Rgb& c = pal[px[i]];
    rgb[3 * i] = Scale6(c.r);
    rgb[3 * i + 1] = Scale6(c.g);
    rgb[3 * i + 2] = Scale6(c.b);
  }
  return rgb;
}

// Written to a temporary name beside the target and renamed into place, so a failed write
// leaves no partial picture behind.
bool WritePng(const std::string& path, int w, int h, const std::vector<std::uint8_t>& rgb) {
  const std::string part = path + ".part";
  FILE* f = std::fopen(part.c_str(), "wb");
  if (!f) return false;
  auto fail = [&part] {
    std::remove(part.c_str());
    return false;
  };
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  // libpng reports errors by jumping back to this setjmp, which then returns nonzero and takes the
  // cleanup branch. The null tests come first because png_jmpbuf needs a valid struct. Neither
  // pointer changes after this point, so both still hold their values after a jump.
  if (!png || !info || setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    std::fclose(f);
    return fail();
  }
  png_init_io(png, f);
  png_set_IHDR(png, info, w, h, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  for (int y = 0; y < h; ++y) png_write_row(png, const_cast<png_bytep>(&rgb[static_cast<std::size_t>(y) * w * 3]));
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  // Buffered data may reach the disk only here, so a full disk can first show up as a failed
  // close.
  if (std::fclose(f) != 0) return fail();
  if (std::rename(part.c_str(), path.c_str()) != 0) return fail();
  return true;
}

bool ExportPictures(std::span<const std::uint8_t> file, const std::string& dir, std::string& error) {
  // Block offsets and sizes depend on the block number alone, so the exact length is what the
  // subspans below rely on.
  if (file.size() != formats::kDataFileSize) {
    error = "not a data file: " + std::to_string(file.size()) + " bytes, expected " +
            std::to_string(formats::kDataFileSize);
    return false;
  }
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  if (ec) {
    error = "cannot create " + dir + ": " + ec.message();
    return false;
  }
  auto block = [&](int n) { return file.subspan(formats::BlockOffset(n), formats::BlockSize(n)); };
  // The palettes the show lays over pictures: PicturePalette (picture 10) for the banks,
  // TextPalette's caption colours (the big-font sheet's 220-255) over the rest.
  const DecodedBlob pic10 = DecodeBlob(block(14));
  const DecodedBlob fonts = DecodeBlob(block(formats::kBlockBigFont));
  const DecodedBlob mask = DecodeBlob(block(formats::kBlockMask));
  std::vector<Thumb> thumbs;
  auto save = [&](const std::string& name, const std::vector<std::uint8_t>& rgb, int w, int h) {
    if (!WritePng(dir + "/" + name, w, h, rgb)) {
      error = "cannot write " + dir + "/" + name;
      return false;
    }
    return true;
  };
  char name[64];
  for (int n = 1; n <= formats::kBlockCount; ++n) {
    const auto kind = formats::BlockInfo(n).kind;
    if (kind != formats::BlockKind::kCmp && kind != formats::BlockKind::kRaw) continue;
    const DecodedBlob d = DecodeBlob(block(n));
    std::snprintf(name, sizeof name, "block%02d.png", n);
    const auto own = ToRgb(d.pixels, d.palette);
    if (!save(name, own, 320, 200)) return false;
    // Stays empty for the two font sheets, which the later tests take to mean that there is no
    // second view.
    std::vector<std::uint8_t> shown;
    const bool banked = (n >= 5 && n <= 24) || (n >= 26 && n <= 43);
    if (banked) {
      std::vector<std::uint8_t> px = d.pixels;
      Palette pal = pic10.palette;
      if (n >= 26 && n <= 33) {
        // Bank3 as prepared (+50 under the mask), in the flicker's second run: 50-64 a copy
        // of 0-14 with the red lifted, so the head shows.
        for (std::size_t i = 0; i < px.size(); ++i)
          if (mask.pixels[i] == 255) px[i] = static_cast<std::uint8_t>(px[i] + 50);
        // Sources 0-14 and targets 50-64 do not overlap, so each copy reads an unchanged entry. A
        // red of 50 would become 70 and is held at 63, the top of the 6-bit range.
        for (int i = 50; i <= 64; ++i) {
          pal[i] = pal[i - 50];
          pal[i].r = static_cast<std::uint8_t>(std::min(pal[i].r + 20, 63));
        }
      }
      if (n >= 34) {
        px = Bank4Preview(d.pixels, fonts);
        // The caption pixels are indices into the font sheet's palette, so their colours have to
        // be brought along.
        for (int i = 220; i <= 235; ++i) pal[i] = fonts.palette[i];
      }
      shown = ToRgb(px, pal);
    } else if (n != formats::kBlockBigFont && n != formats::kBlockSmallFont) {
      Palette pal = d.palette;
      // Blocks from 67 on keep their palette, so shown equals own and no second file is written.
      if (n < 67)
        for (int i = 220; i <= 235; ++i) pal[i] = fonts.palette[i];
      shown = ToRgb(d.pixels, pal);
    }
    if (n == 52 || n == 56) {
      // Palette-only blocks: their 250 colours as a gradient, left to right.
      std::vector<std::uint8_t> px(d.pixels.size());
      // Column 0 gets index 0, column 160 gets 125 and column 319 gets 249.
      for (std::size_t i = 0; i < px.size(); ++i) px[i] = static_cast<std::uint8_t>(i % 320 * 250 / 320);
      shown = ToRgb(px, d.palette);
      std::snprintf(name, sizeof name, "block%02d-palette.png", n);
      if (!save(name, shown, 320, 200)) return false;
    } else if (!shown.empty() && shown != own) {
      std::snprintf(name, sizeof name, "block%02d-show.png", n);
      if (!save(name, shown, 320, 200)) return false;
    }
    std::snprintf(name, sizeof name, "%d %s", n, formats::BlockInfo(n).name);
    // Bank4's noise says little at thumbnail size: the sheet shows its silhouettes.
    thumbs.push_back({name, shown.empty() || (n >= 34 && n <= 43) ? own : shown});
  }
  // Logo strip: the 31 frames side by side.
  {
    const auto strip = block(formats::kBlockLogo);
    const int w = kLogoW * kLogoFrames;
    std::vector<std::uint8_t> rgb(static_cast<std::size_t>(w) * kLogoH * 3);
    for (int f = 0; f < kLogoFrames; ++f) {
      const auto px = LogoCharsToPixels(strip.data() + f * kLogoFrameBytes);
      for (int y = 0; y < kLogoH; ++y)
        for (int x = 0; x < kLogoW; ++x) {
          const std::size_t at = (static_cast<std::size_t>(y) * w + f * kLogoW + x) * 3;
          const bool on = px[y * kLogoW + x];
          rgb[at] = on ? 255 : 0;
          rgb[at + 1] = on ? 85 : 0;
          rgb[at + 2] = on ? 85 : 100;
        }
    }
    if (!save("block02-logo.png", rgb, w, kLogoH)) return false;
    // One frame enlarged into the contact sheet.
    std::vector<std::uint8_t> big(320 * 200 * 3, 0);
    const auto px = LogoCharsToPixels(strip.data());
    for (int y = 0; y < 200; ++y)
      for (int x = 0; x < 320; ++x) {
        // Each logo pixel becomes 2x2, with the corner at (80, 36). Division truncates towards
        // zero, so x = 79 also gives lx = 0; that is why the next test compares x and y
        // themselves.
        const int lx = (x - 80) / 2, ly = (y - 36) / 2;
        const bool in = x >= 80 && lx < kLogoW && y >= 36 && ly < kLogoH;
        const bool on = in && px[ly * kLogoW + lx];
        big[(y * 320 + x) * 3] = on ? 255 : 0;
        big[(y * 320 + x) * 3 + 1] = on ? 85 : 0;
        big[(y * 320 + x) * 3 + 2] = on ? 85 : (in ? 100 : 0);
      }
    thumbs.insert(thumbs.begin(), {"2 logo strip (frame 1)", big});
  }
  for (int n : {50, 55, 62, 64}) {
    const auto fli_bytes = block(n);
    const auto frames = fli::DecodeFrames(fli_bytes.data(), fli_bytes.size(), false);
    // A block that does not decode is left out without failing the export.
    if (!frames) continue;
    const fli::Frame& first = frames->front();
    Palette pal{};
    for (int i = 0; i < 256; ++i) pal[i] = {first.palette[3 * i], first.palette[3 * i + 1], first.palette[3 * i + 2]};
    std::snprintf(name, sizeof name, "block%02d-frame1.png", n);
    const auto rgb = ToRgb(first.pixels, pal);
    if (!save(name, rgb, 320, 200)) return false;
    std::snprintf(name, sizeof name, "block%02d-frames.png", n);
    if (!fli::ExportAnimationSheet({fli_bytes.begin(), fli_bytes.end()}, dir + "/" + name, &error)) return false;
    std::snprintf(name, sizeof name, "%d %s (frame 1)", n, formats::BlockInfo(n).name);
    thumbs.push_back({name, rgb});
  }
  // Contact sheet: 160x100 thumbnails with labels, eight to a row.
  const int cols = 8, tw = 160, th = 100, lh = 16, pad = 4;
  // Rounds up: 17 thumbnails give (17 + 7) / 8 = 3 rows. A cell with its padding is 164x120, so
  // that sheet would be 1316x364.
  const int rows = static_cast<int>((thumbs.size() + cols - 1) / cols);
  const int sw = cols * (tw + pad) + pad, sh = rows * (th + lh + pad) + pad;
  std::vector<std::uint8_t> sheet(static_cast<std::size_t>(sw) * sh * 3, 24);
  for (std::size_t k = 0; k < thumbs.size(); ++k) {
    const int ox = pad + static_cast<int>(k % cols) * (tw + pad);
    const int oy = pad + static_cast<int>(k / cols) * (th + lh + pad);
    for (int y = 0; y < th; ++y)
      for (int x = 0; x < tw; ++x)
        for (int c = 0; c < 3; ++c) {
          // Average 2x2 source pixels.
          int sum = 0;
          // The last thumbnail pixel (159, 99) reads columns 318-319 and rows 198-199, so the
          // source is covered exactly. Four components sum to at most 1020, too much for a byte.
          for (int j = 0; j < 2; ++j)
            for (int i = 0; i < 2; ++i) sum += thumbs[k].rgb[((2 * y + j) * 320 + 2 * x + i) * 3 + c];
          sheet[(static_cast<std::size_t>(oy + y) * sw + ox + x) * 3 + c] = static_cast<std::uint8_t>(sum / 4);
        }
    // The 14 label rows start one below the picture and fit in the 16 that lh reserves.
    Label(sheet, sw, ox, oy + th + 1, thumbs[k].label);
  }
  return save("contact.png", sheet, sw, sh);
}

}  // namespace datagen
