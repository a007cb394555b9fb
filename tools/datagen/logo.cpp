/*
 * Draws the rotating logo and packs it into text-mode character definitions. For each frame,
 * shapes in logo coordinates are turned into coverage masks on an enlarged canvas, sampled once
 * per logo pixel and combined into on or off. The pixels are then cut into 4 rows of 10
 * characters, and the strip is these frames one after another. LogoCharsToPixels undoes the
 * packing.
 */
#include "logo.h"

#include "art/canvas.h"
#include "dmath.h"

namespace datagen {

using art::Path;

std::vector<std::uint8_t> LogoFramePixels(int frame) {
  // Drawn at 4x in a corner of the 320x200 canvas: 80x64 logo pixels are 320x256 canvas
  // pixels, so two halves (rows 0-31 and 32-63) are drawn separately.
  std::vector<std::uint8_t> px(kLogoW * kLogoH, 0);
  const double cx = 40, cy = 23, r = 14.5;
  const double rx = 33, ry = 8.5;
  const double tilt = -0.22;  // ring slope
  const double ct = dm::Cos(tilt), st = dm::Sin(tilt);
  const int dashes = 9;
  // Over the whole strip the ring turns by just one dash spacing, 40 degrees for 9 dashes. Frame
  // 31 would look the same as frame 0, so the strip loops without a jump.
  const double phase = 2 * dm::kPi / dashes * frame / kLogoFrames;
  // A point on the ring's ellipse, rotated by the tilt around the planet's centre. As y grows
  // downwards, the negative tilt lifts the right end: angle 0 lies about 7 pixels above the
  // centre.
  auto ring_pt = [&](double a, double scale) {
    const double x = dm::Cos(a) * rx * scale, y = dm::Sin(a) * ry * scale;
    return std::pair{cx + x * ct - y * st, cy + x * st + y * ct};
  };
  // Dash k spans angles [a0, a0 + len]; front half (sin > 0) passes before the planet.
  auto dash_path = [&](bool front) {
    Path p;
    for (int k = 0; k < dashes; ++k) {
      const double a0 = phase + 2 * dm::kPi * k / dashes;
      std::vector<std::pair<double, double>> outer, inner;
      const int steps = 8;
      for (int s = 0; s <= steps; ++s) {
        // A dash covers 0.5 of the 0.698 radians between dash starts, and the rest is the gap.
        const double a = a0 + 0.5 * s / steps;
        const bool is_front = dm::Sin(a) > 0;
        // A dash that crosses from front to back is split here: each call keeps just the points on
        // its own side.
        if (is_front != front) continue;
        outer.push_back(ring_pt(a, 1.0));
        inner.push_back(ring_pt(a, 0.82));
      }
      if (outer.size() < 2) continue;
      std::vector<std::pair<double, double>> poly = outer;
      // The inner edge is added backwards so that the outline runs around the band instead of
      // crossing itself.
      for (auto it = inner.rbegin(); it != inner.rend(); ++it) poly.push_back(*it);
      p.Polygon(poly);
    }
    return p;
  };
  const double scale = 4;
  for (int half = 0; half < 2; ++half) {
    // Moves the wanted half to the top of the canvas: in the second half, logo row 40 lands on
    // canvas row 160 - 128 = 32.
    const double oy = -32.0 * half * scale;
    auto S = [&](const Path& p) {
      return art::Coverage(p.Mapped([&](double x, double y) { return std::pair{x * scale, y * scale + oy}; }), 1);
    };
    Path planet;
    planet.Ellipse(cx, cy, r, r);
    Path lit;  // the sunlit crescent: planet minus an offset disc
    lit.Ellipse(cx, cy, r, r);
    Path shadow;
    // Offset to the lower right, so the part of the planet left uncovered is a crescent at the
    // upper left.
    shadow.Ellipse(cx + 5.5, cy + 3.5, r * 0.98, r * 0.98);
    Path inner_edge;
    inner_edge.Ellipse(cx, cy, r - 1.2, r - 1.2);
    const art::Mask m_planet = S(planet), m_shadow = S(shadow), m_inner = S(inner_edge);
    const art::Mask m_back = S(dash_path(false)), m_front = S(dash_path(true));
    Path gap;  // a dark margin around the front ring where it crosses the disc
    {
      // Spans the front half of the ring only, and reaches beyond the dashes on both edges: 0.74
      // to 1.08 against their 0.82 to 1.0.
      std::vector<std::pair<double, double>> o, in;
      for (int s = 0; s <= 32; ++s) {
        const double a = dm::kPi * s / 32;
        o.push_back(ring_pt(a, 1.08));
        in.push_back(ring_pt(a, 0.74));
      }
      for (auto it = in.rbegin(); it != in.rend(); ++it) o.push_back(*it);
      gap.Polygon(o);
    }
    const art::Mask m_gap = S(gap);
    Path word;
    const char* font = art::kCondBold;
    const double fpx = 17;
    const double wdt = art::TextWidth("KELVORAN", font, fpx, 1.0);
    // Stretches the word to 78 of the 80 columns, whatever its natural width: a measured 104 would
    // give a factor of 0.75.
    const double xs = 78.0 / wdt;
    word.Text("KELVORAN", font, fpx, 1.0, 62.5, 1.0 * xs, xs);
    const art::Mask m_word = S(word);
    for (int y = 0; y < 32; ++y) {
      for (int x = 0; x < kLogoW; ++x) {
        // Sample the centre of each 4x4 block.
        const int sx = x * 4 + 2, sy = y * 4 + 2;
        const int i = sy * art::W + sx;
        if (sx >= art::W || sy >= art::H) continue;
        const int ly = y + 32 * half;
        bool on = false;
        const bool in_planet = m_planet[i] > 0.5f;
        if (in_planet) {
          const bool rim = m_inner[i] <= 0.5f;
          // The dither lights every fourth pixel on even rows, shifted by two from one such row to
          // the next: x = 0, 4, 8 on row 0 and x = 2, 6, 10 on row 2.
          const bool lit_side = m_shadow[i] <= 0.5f;
          // The night side dithered sparsely, the day side solid.
          on = rim || lit_side || (((x + ly) & 3) == 0 && (ly & 1) == 0);
        }
        // The order makes the depth: the back of the ring shows only outside the disc, the gap
        // then cuts into the disc, and the front dashes and the word go over everything.
        if (!in_planet && m_back[i] > 0.5f) on = true;
        if (m_gap[i] > 0.5f && in_planet) on = false;
        if (m_front[i] > 0.5f) on = true;
        if (m_word[i] > 0.5f) on = true;
        px[ly * kLogoW + x] = on ? 1 : 0;
      }
    }
  }
  return px;
}

std::vector<std::uint8_t> LogoFrameChars(const std::vector<std::uint8_t>& px) {
  std::vector<std::uint8_t> out(kLogoFrameBytes, 0);
  for (int r = 0; r < 4; ++r)
    for (int j = 0; j < 10; ++j)
      for (int line = 0; line < 16; ++line) {
        std::uint8_t b = 0;
        for (int bit = 0; bit < 8; ++bit)
          if (px[(r * 16 + line) * kLogoW + j * 8 + bit]) b |= static_cast<std::uint8_t>(0x80 >> bit);
        out[(r * 10 + j) * 16 + line] = b;
      }
  return out;
}

// Reads kLogoFrameBytes bytes from the pointer, which the caller must provide. The result is 0 or
// 1 per pixel, as LogoFramePixels gives.
std::vector<std::uint8_t> LogoCharsToPixels(const std::uint8_t* chars) {
  std::vector<std::uint8_t> px(kLogoW * kLogoH, 0);
  for (int r = 0; r < 4; ++r)
    for (int j = 0; j < 10; ++j)
      for (int line = 0; line < 16; ++line)
        for (int bit = 0; bit < 8; ++bit)
          px[(r * 16 + line) * kLogoW + j * 8 + bit] = (chars[(r * 10 + j) * 16 + line] >> (7 - bit)) & 1;
  return px;
}

// Frame f starts at byte f * 640, and the whole strip is 31 * 640 = 19840 bytes.
std::vector<std::uint8_t> LogoStrip() {
  std::vector<std::uint8_t> out;
  out.reserve(kLogoFrames * kLogoFrameBytes);
  for (int f = 0; f < kLogoFrames; ++f) {
    const auto chars = LogoFrameChars(LogoFramePixels(f));
    out.insert(out.end(), chars.begin(), chars.end());
  }
  return out;
}

}  // namespace datagen
