/*
 * Adjusts a Tone in place, builds point lists and silhouettes for painting into it, and finally
 * wraps the tone with its quantiser as a recipe. Gradient replaces the old tone, so it goes before
 * the others, which add to or scale what is there.
 */
#include "art/kit.h"

namespace datagen::art {

void Glow(Tone& t, double cx, double cy, double r, double s, double rys) {
  t.Apply([&](int x, int y, float v) {
    const double dx = (x - cx) / r, dy = (y - cy) / (r * rys);
    const double d2 = dx * dx + dy * dy;
    // Past four radii the glow is about a ten-millionth of s, so the exponential is skipped.
    if (d2 > 16) return v;
    return static_cast<float>(v + s * dm::Exp(-d2));
  });
}

void Vignette(Tone& t, double a) {
  t.Apply([&](int x, int y, float v) {
    const double dx = (x - 160) / 160.0, dy = (y - 100) / 100.0;
    // The factor is 1 at the centre, about 1 - a / 2 at the middle of each edge and 1 - a in the
    // corners.
    return static_cast<float>(v * (1 - a * (dx * dx + dy * dy) * 0.5));
  });
}

void Gradient(Tone& t, double top, double bottom, double y0, double y1) {
  t.Apply([&](int, int y, float) {
    // y0 and y1 must differ.
    const double f = dm::Clamp((y - y0) / (y1 - y0), 0, 1);
    return static_cast<float>(top + (bottom - top) * f);
  });
}

void Texture(Tone& t, double scale, double amp, std::uint32_t seed, int oct) {
  t.Apply([&](int x, int y, float v) {
    return static_cast<float>(v + amp * (Fbm(x / scale, y / scale, oct, seed) - 0.5) * 2);
  });
}

Path Ridge(double base, double amp, double scale, std::uint32_t seed, double bottom) {
  Pts p;
  p.push_back({-4, bottom});
  for (int x = -4; x <= 324; x += 2)
    p.push_back({static_cast<double>(x), base + amp * (Fbm(x / scale, 3.7, 4, seed) - 0.5) * 2});
  p.push_back({324, bottom});
  Path path;
  path.Polygon(p);
  return path;
}

Pts EllipsePts(double cx, double cy, double rx, double ry, double a, int n) {
  Pts p;
  const double c = dm::Cos(a), s = dm::Sin(a);
  for (int i = 0; i < n; ++i) {
    const double u = 2 * dm::kPi * i / n;
    const double x = dm::Cos(u) * rx, y = dm::Sin(u) * ry;
    p.push_back({cx + x * c - y * s, cy + x * s + y * c});
  }
  return p;
}

Pts Rotate(const Pts& p, double cx, double cy, double a) {
  const double c = dm::Cos(a), s = dm::Sin(a);
  Pts out;
  for (auto [x, y] : p) out.push_back({cx + (x - cx) * c - (y - cy) * s, cy + (x - cx) * s + (y - cy) * c});
  return out;
}

PictureRecipe ToneRecipe(Tone t, Quantiser q, const Palette& pal, Fixed fixed, MergeRule m) {
  // Shared ownership lets copies of the render function use one tone, at whatever detail.
  auto tone = std::make_shared<Tone>(std::move(t));
  auto fx = std::make_shared<Fixed>(std::move(fixed));
  PictureRecipe s;
  s.render = [tone, q, pal, fx](double detail) {
    // An empty Fixed becomes null, because Quantise would index it for every pixel.
    return Finish(*tone, q, detail, pal, fx->empty() ? nullptr : fx.get());
  };
  s.merge = std::move(m);
  return s;
}

}  // namespace datagen::art
