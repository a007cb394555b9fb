/*
 * Judges whether the blocks of a data file are fit for the scenes that show or play them,
 * reporting the first broken rule it meets. Control runs from the file layout to one block, then
 * by the block's kind to a check for text, logo, module, animation, font or picture. Pictures are
 * decoded once, and the checks work on their palette and on a histogram of pixel values. The
 * internal checks share one convention: an empty string means the rule holds, and other text is
 * the complaint. Size checks come first, because the later code indexes the bytes directly.
 */
#include "formats/check.h"

#include <algorithm>
#include <functional>
#include <vector>

#include "formats/blocks.h"
#include "formats/cmp.h"
#include "formats/cmp_reader.h"
#include "formats/fli_reader.h"
#include "formats/font_sheets.h"
#include "formats/frame_sheet.h"
#include "formats/logo.h"

namespace formats {

namespace {

using formats::BlockKind;

// Integer brightness with weights 3, 6 and 1. The weights add up to 10, so a grey of 6-bit level n
// gives 10n and full white gives 630; the thresholds below are on that scale.
int Luma(const Rgb& c) { return 3 * c.r + 6 * c.g + c.b; }

// Histogram of pixel values; Range counts the pixels from a to b with both ends included.
struct Stats {
  std::array<int, 256> count{};
  int Range(int a, int b) const {
    int n = 0;
    for (int i = a; i <= b; ++i) n += count[i];
    return n;
  }
};
// Tallies rows y0 to y1, both included, of a picture 320 pixels wide. The defaults take the whole
// picture, which Share relies on.
Stats Count(const std::vector<std::uint8_t>& px, int y0 = 0, int y1 = 199) {
  Stats s;
  for (int y = y0; y <= y1; ++y)
    for (int x = 0; x < 320; ++x) ++s.count[px[y * 320 + x]];
  return s;
}

// First pixel value outside [a, b], or -1.
int Outside(const Stats& s, int a, int b) {
  for (int i = 0; i < 256; ++i)
    if (s.count[i] && (i < a || i > b)) return i;
  return -1;
}

// Compares neighbouring entries by their largest component difference, so a jump in one colour
// channel is enough to fail. With cyclic set, entry b is also compared with entry a, as a rotating
// range needs; without it the loop stops at b, which has no successor.
std::string Smooth(const Palette& p, int a, int b, int step, bool cyclic) {
  for (int i = a; i <= b; ++i) {
    const int j = i == b ? (cyclic ? a : -1) : i + 1;
    if (j < 0) break;
    const int d = std::max({std::abs(p[i].r - p[j].r), std::abs(p[i].g - p[j].g), std::abs(p[i].b - p[j].b)});
    if (d > step) {
      return "palette entries " + std::to_string(i) + " and " + std::to_string(j) + " differ by " + std::to_string(d) +
             " (a smooth gradient steps at most " + std::to_string(step) + ")";
    }
  }
  return {};
}

// Equal brightness passes, so flat stretches are allowed; a step down fails. Entry b is reached as
// i + 1, which is why the loop ends before it.
std::string Ascending(const Palette& p, int a, int b) {
  for (int i = a; i < b; ++i)
    if (Luma(p[i + 1]) < Luma(p[i])) {
      return "palette entries " + std::to_string(a) + "-" + std::to_string(b) +
             " are not ordered dark to light (entry " + std::to_string(i + 1) + " is darker than " + std::to_string(i) +
             ")";
    }
  return {};
}

// Names the lowest offending value, since Outside searches upwards; why tells the reader which
// scene rule sets the range.
std::string OnlyIndices(const Stats& s, int a, int b, const char* why) {
  const int v = Outside(s, a, b);
  if (v < 0) return {};
  return "pixel value " + std::to_string(v) + " outside " + std::to_string(a) + "-" + std::to_string(b) + " (" + why +
         ")";
}

// Tests which part of the full 64000 pixels has values a to b, so s must be counted over the whole
// picture. For example, 6400 such pixels give 0.10, which passes limits of 0.08 and 0.9. The
// message rounds the share to a whole percentage.
std::string Share(const Stats& s, int a, int b, double lo, double hi, const char* what) {
  const double share = s.Range(a, b) / 64000.0;
  if (share < lo || share > hi) {
    return std::string(what) + " cover " + std::to_string(static_cast<int>(share * 100 + 0.5)) + "% (" +
           std::to_string(static_cast<int>(lo * 100)) + "-" + std::to_string(static_cast<int>(hi * 100)) + "% wanted)";
  }
  return {};
}

// Walks the cells of the 47 glyphs, numbered from 1 while the width and character tables start at
// 0. Columns beyond a glyph's own width are not looked at. A glyph needs at least 8 inked pixels,
// except the space, which must have none.
std::string CheckBigFont(const DecodedBlob& d) {
  for (int g = 1; g <= 47; ++g) {
    const GlyphPlace at = BigGlyphPlace(g);
    const int w = kGlyphWidths[g - 1];
    int ink = 0;
    for (int c = 0; c < w; ++c)
      for (int r = 0; r < kBigCellH; ++r) {
        const int v = d.pixels[(at.y + r) * 320 + at.x + c];
        if (v == 0) continue;
        if (v < 220 || v > 235)
          return "glyph " + std::to_string(g) + " has pixel value " + std::to_string(v) + " (caption shades 220-235)";
        ++ink;
      }
    if (kGlyphChars[g - 1] != ' ' && ink < 8)
      return "glyph " + std::to_string(g) + " ('" + std::string(1, kGlyphChars[g - 1]) + "') is empty";
    if (kGlyphChars[g - 1] == ' ' && ink) return "the space glyph has ink";
  }
  // The strongest component decides, so a pure blue of 16 is bright enough while a grey of 15 is
  // not.
  for (int i = 220; i <= 235; ++i)
    if (std::max({d.palette[i].r, d.palette[i].g, d.palette[i].b}) < 16)
      return "caption colour " + std::to_string(i) + " is too dark to read";
  return {};
}

// Same walk over fixed 8x8 cells, with a wider range of shades. The minimum of 6 inked pixels
// applies to glyphs 1-26 alone; the others may be blank.
std::string CheckSmallFont(const DecodedBlob& d) {
  for (int g = 1; g <= 47; ++g) {
    const GlyphPlace at = SmallGlyphPlace(g);
    int ink = 0;
    for (int r = 0; r < 8; ++r)
      for (int c = 0; c < 8; ++c) {
        const int v = d.pixels[(at.y + r) * 320 + at.x + c];
        if (v == 0) continue;
        if (v < 220 || v > 250)
          return "small glyph " + std::to_string(g) + " has pixel value " + std::to_string(v) +
                 " (the letters show in 220-250)";
        ++ink;
      }
    if (g <= 26 && ink < 6)
      return "small glyph " + std::to_string(g) + " ('" + std::string(1, kGlyphChars[g - 1]) + "') is empty";
  }
  return {};
}

// Picks the rules by block number. The ranges that share a rule return early, and single blocks go
// to the switch; a number that matches neither passes without a picture rule.
std::string CheckPicture(int block, const DecodedBlob& d) {
  const Stats s = Count(d.pixels);
  std::string e;
  if (block >= 5 && block <= 24) {
    if (!(e = OnlyIndices(s, 0, 14, "bank pictures use 0-14")).empty()) return e;
    // Blocks 5-14 also need a share of dark pixels; 15-24 stop at the index range.
    if (block <= 14 && !(e = Share(s, 0, 9, 0.08, 0.9, "dark pixels (0-9)")).empty()) return e;
    if (block == 14) {
      if (!(e = Ascending(d.palette, 0, 14)).empty()) return e;
      if (!(e = Ascending(d.palette, 50, 64)).empty()) return e;
      // On the Luma scale 400 is a grey of level 40 out of 63.
      if (Luma(d.palette[14]) < 400) return "palette entry 14 is not light";
    }
    return {};
  }
  if (block == 25) return Share(s, 255, 255, 0.08, 0.6, "mask pixels (255)");
  if (block >= 26 && block <= 33)
    return OnlyIndices(s, 0, 14, "Bank3 pictures use 0-14, lifted to 50-64 under the mask");
  if (block >= 34 && block <= 43) return Share(s, 0, 5, 0.1, 0.6, "dark pixels (0-5)");
  if (block >= 45 && block <= 49) {
    if (!(e = OnlyIndices(s, 0, 14, "the cross-fade needs 0-14")).empty()) return e;
    // The last picture's colours stay in the DAC: the montage after it shows Bank1 in them.
    if (block == 49) return Ascending(d.palette, 0, 14);
    return {};
  }
  switch (block) {
    case 51:
    case 58:
      if (!(e = Share(s, 0, 0, 0.15, 0.85, "background pixels of exactly 0")).empty()) return e;
      // Wider than the noise range: 127 is not drawn by the noise but still belongs to the
      // rotating entries 32-127, so a picture pixel there would change colour too.
      if (s.Range(27, 127)) return "pixels in 27-127 would shimmer with the background";
      if (s.Range(220, 255)) return "pixels in 220-255 would be taken for text";
      // The noise takes 27-126; 32-127 rotates, so it must loop smoothly, and 27-31 join it.
      if (!(e = Smooth(d.palette, 32, 127, 8, true)).empty()) return e;
      // Covers the five joins from 27-28 up to 31-32. It is not cyclic because entries 27-31 stay
      // outside the rotation.
      return Smooth(d.palette, 27, 32, 8, false);
    case 52:
    case 56:
      if (!(e = Smooth(d.palette, 0, 249, 8, false)).empty()) return e;
      if (d.palette[0] != Rgb{0, 0, 0}) return "palette entry 0 is not black";
      if (block == 56 && Luma(d.palette[49]) < 500) return "palette entry 49 is not white-hot";
      return {};
    case 53:
      if (!(e = OnlyIndices(s, 1, 14, "the overlay seeps in 1-13 over transparent 14")).empty()) return e;
      return Share(s, 14, 14, 0.2, 0.95, "transparent pixels (14)");
    case 54:
      if (!s.count[255]) return "no eye in entry 255";
      if (s.Range(220, 254)) return "pixels in 220-254 clash with the caption and letter colours";
      return {};
    case 57:
      // Must precede the share below: with 220-255 known to be empty, the count of 15-219 is the
      // count of everything from 15 up.
      if (s.Range(220, 255)) return "pixels in 220-255";
      if (!(e = Share(s, 15, 219, 0.05, 0.8, "moon pixels (15 and up)")).empty()) return e;
      return {};
    case 59: {
      if (s.Range(220, 255)) return "pixels in 220-255 would survive the erosion";
      if (!(e = Ascending(d.palette, 0, 219)).empty()) return e;
      // The scene fades in entries 0-14 alone: a picture that shows fewer than two of them
      // that are not black shows the fade as a single step or not at all.
      int faded = 0;
      // Each entry adds 1 if it is both used by a pixel and not black. A picture using 0, 3 and 7
      // with entry 0 black gives 2 and passes.
      for (int i = 0; i <= 14; ++i) faded += s.count[i] && d.palette[i] != Rgb{0, 0, 0};
      if (faded < 2)
        return "shows " + std::to_string(faded) +
               " of the faded colours 0-14 that are not black (the fade-in needs two or more)";
      return {};
    }
    case 60:
      // The upper limit of 219 also keeps the picture out of the values from 220 up.
      return OnlyIndices(s, 51, 219, "0-50 take the frame sheet's colours");
    case 61:
      for (const formats::frame_sheet::Part& r : formats::frame_sheet::kParts)
        for (int y = r.y0; y <= r.y1; ++y)
          for (int x = r.x0; x <= r.x1; ++x)
            if (d.pixels[y * 320 + x] > 50)
              return "frame part pixel (" + std::to_string(x) + ", " + std::to_string(y) + ") is above 50";
      return {};
    case 63:
      if (s.Range(214, 255)) return "pixels above 213 would not rotate";
      // Cyclic, so entry 213 must also lead back to entry 1 within 12 units; entry 0 takes no
      // part.
      return Smooth(d.palette, 1, 213, 12, true);
    case 65: {
      if (!(e = OnlyIndices(s, 1, 14, "only 1-14 are made visible")).empty()) return e;
      // The fade-in raises every component a unit a step up to 63: a picture whose lightest
      // colour stops short of full brightness stands still through the last steps.
      int brightest = 0;
      // Unused entries are skipped, so a bright colour that no pixel shows cannot satisfy the
      // rule. The unary plus makes each component an int, because std::max over a list needs one
      // common type.
      for (int i = 1; i <= 14; ++i)
        if (s.count[i]) brightest = std::max({brightest, +d.palette[i].r, +d.palette[i].g, +d.palette[i].b});
      if (brightest < 58) return "the lightest colour shown reaches only " + std::to_string(brightest) + " of 63";
      // The scroll shows the picture under itself: row 199 must run on into row 0 as smoothly
      // as rows run on into each other.
      auto step = [&](int a, int b) {
        long sum = 0;
        for (int x = 0; x < 320; ++x)
          sum += std::abs(Luma(d.palette[d.pixels[a * 320 + x]]) - Luma(d.palette[d.pixels[b * 320 + x]]));
        return sum / 320.0;
      };
      double mean = 0;
      for (int y = 0; y < 199; ++y) mean += step(y, y + 1) / 199;
      // The seam is measured against the picture's own roughness: with a mean of 30 between
      // neighbouring rows, the wrap may reach 110. The constant 20 leaves some room for very even
      // pictures, whose mean is near 0.
      if (step(199, 0) > 3 * mean + 20) return "row 199 does not run on into row 0 (the picture does not tile)";
      // The scroll jumps back 160 lines: only a picture that repeats every 40 rows (the
      // greatest common divisor of 160 and 200) looks the same after the jump.
      for (int y = 40; y < 200; ++y)
        for (int x = 0; x < 320; ++x)
          if (d.pixels[y * 320 + x] != d.pixels[(y % 40) * 320 + x])
            return "pixel (" + std::to_string(x) + ", " + std::to_string(y) +
                   ") differs from the one 40 rows above (the scroll's jump back would show)";
      return {};
    }
    case 66: {
      const Stats low = Count(d.pixels, 160, 199);
      // Of the 12800 pixels in these 40 rows, between 400 and 12400 must be non-zero, so neither
      // an empty nor a filled band counts as shapes.
      const int lit = 40 * 320 - low.count[0];
      if (lit < 400 || lit > 40 * 320 - 400) return "rows 160-199 carry no mask shapes";
      return {};
    }
    case 67:
    case 68:
    case 69:
    case 70: {
      if (!s.Range(220, 245)) return "no caption pixels in 220-245";
      if (s.Range(246, 255)) return "pixels in 246-255 stay black";
      // Starts as an inside-out box that the first caption pixel replaces. The check for 220-245
      // above guarantees there is such a pixel, so the box is real when its centre is taken.
      int x0 = 320, x1 = -1, y0 = 200, y1 = -1;
      for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 320; ++x)
          if (d.pixels[y * 320 + x] >= 220) {
            x0 = std::min(x0, x);
            x1 = std::max(x1, x);
            y0 = std::min(y0, y);
            y1 = std::max(y1, y);
          }
      // The centre of the box may be up to 16 pixels from (160, 100) on each axis. Columns 100-250
      // have their centre at 175 and pass; columns 100-254 have it at 177 and fail.
      if (std::abs((x0 + x1) / 2 - 160) > 16 || std::abs((y0 + y1) / 2 - 100) > 16) return "the caption is not centred";
      return {};
    }
  }
  return {};
}

// Checks a ProTracker-style module by adding up what its header promises and comparing that with
// the block size. The first test guards the fixed offsets read after it.
std::string CheckModule(std::span<const std::uint8_t> m) {
  if (m.size() < 1084) return "shorter than a module header";
  if (!(m[1080] == 'M' && m[1081] == '.' && m[1082] == 'K' && m[1083] == '.'))
    return "no \"M.K.\" signature at byte 1080";
  int highest = 0;
  // Scans all 128 order entries, including those past the song length, because the highest number
  // found decides how many patterns are stored.
  for (int i = 0; i < 128; ++i) highest = std::max<int>(highest, m[952 + i]);
  if (highest > 30) return "pattern " + std::to_string(highest) + " in the order table (at most 30)";
  if (m[950] < 1 || m[950] > 128) return "song length " + std::to_string(m[950]);
  // Patterns count from 0 and take 1024 bytes each: a highest pattern of 3 gives 1084 + 4 * 1024 =
  // 5180 bytes before the samples.
  std::size_t total = 1084 + (highest + 1) * 1024;
  for (int s = 1; s <= 30; ++s) {
    const std::size_t h = 20 + 30 * (s - 1);
    // Sample lengths are big-endian and count 16-bit words, unlike the little-endian FLI fields.
    // Sample 2 has its header at byte 50 and its length at byte 72; bytes 10h 00h there mean 4096
    // words, or 8192 bytes.
    const unsigned words = (m[h + 22] << 8) | m[h + 23];
    if (words >= 32768)
      return "sample " + std::to_string(s) + " length word " + std::to_string(words) + " (below 32768)";
    // This is the tighter limit, reached at 32385 words; the test above catches length words with
    // the top bit set.
    if (words * 2 > 64768) return "sample " + std::to_string(s) + " longer than 64768 bytes";
    total += words * 2;
  }
  if (total != m.size())
    return "header, patterns and samples take " + std::to_string(total) + " bytes, the block " +
           std::to_string(m.size());
  return {};
}

// Plays the animation once, closing record included, on a single screen. The records must be
// decoded in order, since line deltas change what the previous frame left behind.
std::string CheckAnimation(int block, std::span<const std::uint8_t> f) {
  std::string e;
  const std::optional<fli::Structure> st = fli::ReadStructure(f.data(), f.size(), &e);
  if (!st) return e;
  fli::Screen screen;
  for (std::size_t i = 0; i < st->records.size(); ++i) {
    const std::string frame =
        i < static_cast<std::size_t>(st->frame_count) ? "frame " + std::to_string(i + 1) : "closing record";
    // Decoded unmasked, so pixels from 220 up are overwritten like the rest and their values are
    // recorded.
    if (!fli::DecodeRecord(f.data() + st->records[i], st->record_sizes[i], screen, false, &e)) return frame + ": " + e;
    // The donuts' captions stand in columns 30-150 of rows 64-145: no donut (9-59) may lie
    // under them, or the words are read over its highlights once the colours drain.
    if (block == 62)
      for (int y = 60; y < 150; ++y)
        for (int x = 26; x < 160; ++x)
          if (const int v = screen.pixels[y * 320 + x]; v >= 9 && v <= 59)
            return frame + ": a donut at (" + std::to_string(x) + ", " + std::to_string(y) + ") under the captions";
  }
  // The highest values are collected over the whole run, so a forbidden value counts even if a
  // later frame paints over it.
  if (screen.highest_pixel_written >= 220)
    return "a frame writes pixel value " + std::to_string(screen.highest_pixel_written) +
           " (the animations leave 220-255 to captions)";
  if (block == 50 && (screen.highest_pixel_written >= 50 || screen.highest_palette_entry_written >= 50))
    return "the title animation must keep to entries 0-49";
  if (block == 55 && st->frame_count < 18) return std::to_string(st->frame_count) + " frames; the scene shows 18";
  return {};
}

// Relies on the caller having checked the strip's size, as the frames are addressed by
// multiplication.
std::string CheckLogo(std::span<const std::uint8_t> strip) {
  int distinct = 0;
  for (int f = 0; f < kLogoFrames; ++f) {
    const std::uint8_t* fr = strip.data() + f * kLogoFrameBytes;
    int ink = 0;
    for (int i = 0; i < kLogoFrameBytes; ++i) ink += fr[i] != 0;
    if (ink < 40) return "logo frame " + std::to_string(f + 1) + " is nearly empty";
    // Compares each frame with the one before it, so this counts changes and not different images:
    // two frames shown in turn count at each switch. The test of f keeps the first frame from
    // reading before the strip.
    if (f > 0 && !std::equal(fr, fr + kLogoFrameBytes, fr - kLogoFrameBytes)) ++distinct;
  }
  if (distinct < 20) return "the logo frames hardly change: no animation";
  return {};
}

// Applies the rules of the block's kind. The exact size is checked first, and the logo and font
// checks depend on it or on the coverage tests below.
std::string RuleFor(int block, std::span<const std::uint8_t> bytes) {
  const formats::Block& b = formats::BlockInfo(block);
  if (bytes.size() != b.size) return "size " + std::to_string(bytes.size()) + ", expected " + std::to_string(b.size);
  switch (b.kind) {
    case BlockKind::kText:
      for (std::uint8_t c : bytes)
        if (c != '\r' && c != '\n' && c != 0x1A && (c < 32 || c > 126)) return "not plain text";
      return {};
    case BlockKind::kLogo:
      return CheckLogo(bytes);
    case BlockKind::kModule:
      return CheckModule(bytes);
    case BlockKind::kFli:
      return CheckAnimation(block, bytes);
    case BlockKind::kCmp:
    case BlockKind::kRaw: {
      // Both picture kinds take this path, since DecodeBlob tells raw from compressed by the size.
      const DecodedBlob d = DecodeBlob(bytes);
      for (int i = 0; i < 256; ++i)
        if (d.palette[i].r > 63 || d.palette[i].g > 63 || d.palette[i].b > 63)
          return "palette entry " + std::to_string(i) + " has a component above 63";
      // Needs its own test: a blob whose runs go too far still ends with covered at 64000, so the
      // coverage test would let it through.
      if (d.overrun) return "runs go past pixel 63999";
      // The small font must be handled before the full coverage test, because its runs need to
      // reach just the end of the glyph rows.
      if (block == formats::kBlockSmallFont) {
        if (d.covered < static_cast<std::size_t>(kSmallSheetRows) * 320)
          return "runs end at pixel " + std::to_string(d.covered) + ", before the last glyph row";
        return CheckSmallFont(d);
      }
      if (d.covered != formats::cmp::kPixels) return "runs cover " + std::to_string(d.covered) + " of 64000 pixels";
      if (block == formats::kBlockBigFont) return CheckBigFont(d);
      return CheckPicture(block, d);
    }
  }
  return {};
}

}  // namespace

// Turns a complaint into a result that carries the block's place in the file. The offset comes
// from the block table, so the bytes may be passed in on their own.
CheckResult CheckBlock(int block, std::span<const std::uint8_t> bytes) {
  CheckResult r;
  const std::string e = RuleFor(block, bytes);
  if (e.empty()) return r;
  r.ok = false;
  r.block = block;
  r.offset = formats::BlockOffset(block);
  r.message = "block " + std::to_string(block) + " (" + formats::BlockInfo(block).name + ") at offset " +
              std::to_string(r.offset) + ": " + e;
  return r;
}

CheckResult CheckDataFile(std::span<const std::uint8_t> file) {
  // The layout comes first: a file of the wrong length is named as such, whatever its blocks hold.
  for (int n = 1; n <= formats::kBlockCount; ++n) {
    const std::uint32_t off = formats::BlockOffset(n);
    const std::uint32_t size = formats::BlockSize(n);
    // Blocks are tried in file order, so the message names the first one that is cut off.
    if (file.size() < off + size) {
      CheckResult r;
      r.ok = false;
      r.block = n;
      r.offset = off;
      r.message = "file ends at " + std::to_string(file.size()) + ", inside block " + std::to_string(n) + " (" +
                  formats::BlockInfo(n).name + ", offset " + std::to_string(off) + ", " + std::to_string(size) +
                  " bytes); a data file has " + std::to_string(formats::kDataFileSize) + " bytes";
      return r;
    }
  }
  // The file is at least long enough here, so the subtraction below cannot wrap. The block stays
  // 0, meaning the file as a whole, and the offset points at the first surplus byte.
  if (file.size() != formats::kDataFileSize) {
    CheckResult r;
    r.ok = false;
    r.offset = formats::kDataFileSize;
    r.message = std::to_string(file.size() - formats::kDataFileSize) + " bytes after the last block (a data file has " +
                std::to_string(formats::kDataFileSize) + " bytes)";
    return r;
  }
  for (int n = 1; n <= formats::kBlockCount; ++n) {
    // The layout loop above has shown that each of these ranges lies inside the file.
    CheckResult r = CheckBlock(n, file.subspan(formats::BlockOffset(n), formats::BlockSize(n)));
    if (!r.ok) return r;
  }
  return {};
}

}  // namespace formats
