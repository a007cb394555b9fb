/*
 * Supplies the steps from which pictures are composed: some functions change a Tone in place,
 * others return outlines, edges or distances for the caller to paint with, and ToneRecipe wraps
 * the finished tone for rendering at a chosen detail. Gradient replaces the tone while Glow,
 * Texture and Crater add to it, so the order of calls matters. Tones are not clamped to 0..1 on
 * the way out. Throughout, y grows downwards, so a smaller y is higher on screen.
 */
#include "art/kit.h"

#include <algorithm>
#include <cmath>

namespace datagen::art {

void Glow(Tone& t, double cx, double cy, double r, double s, double rys) {
  t.Apply([&](int x, int y, float v) {
    const double dx = (x - cx) / r, dy = (y - cy) / (r * rys);
    const double d2 = dx * dx + dy * dy;
    // Past four radii the term is below s * exp(-16), about a ten-millionth of s, so skipping it
    // leaves no visible edge.
    if (d2 > 16) return v;
    return static_cast<float>(v + s * dm::Exp(-d2));
  });
}

void Vignette(Tone& t, double a) {
  t.Apply([&](int x, int y, float v) {
    // The squares sum to about 2 in a corner, which scales the tone by 1 - a there and by 1 - a /
    // 2 at the middle of a side.
    const double dx = (x - 160) / 160.0, dy = (y - 100) / 100.0;
    return static_cast<float>(v * (1 - a * (dx * dx + dy * dy) * 0.5));
  });
}

// The old tone is ignored. y0 and y1 must differ, since their difference is the divisor.
void Gradient(Tone& t, double top, double bottom, double y0, double y1) {
  t.Apply([&](int, int y, float) {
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

// Each column keeps the smallest y that any plant gives it, so overlapping trees merge into one
// outline. Planting starts 20 pixels outside the picture so that the borders can cut through
// crowns. All draws come from one sequence: adding or moving one changes every tree after it.
std::vector<double> TreeTops(double base, double lo, double hi, std::uint32_t seed) {
  // Undergrowth and lower trees: a continuous mass from which the crowns and spires rise.
  std::vector<double> top(W);
  for (int c = 0; c < W; ++c) top[c] = base - lo * (0.5 + 0.4 * Fbm(c / 24.0, 1.5, 3, seed + 2));
  Rng r(seed);
  for (double x = -20; x < W + 20; x += r.Range(6, 15)) {
    const double h = r.Range(lo, hi), cx = x + r.Range(-3, 3);
    if (r.Uniform() < 0.6) {
      // A fir: a narrow spire, its sides stepped by the tiers of branches.
      const double half = h * r.Range(0.18, 0.28), tiers = 4 + r.Below(4);
      for (int c = std::max(0, static_cast<int>(cx - half)); c < std::min(W, static_cast<int>(cx + half) + 1); ++c) {
        const double f = std::abs(c + 0.5 - cx) / half;
        if (f >= 1) continue;
        // A sawtooth from 0 to 1 within each tier makes the side drop and jump back. With h = 50,
        // 5 tiers and f = 0.5 it is 0.5, and the edge lies at base - 25 + 3.5.
        const double tier = f * tiers - dm::Floor(f * tiers);
        top[c] = std::min(top[c], base - h * (1 - f) + h * 0.14 * tier);
      }
    } else {
      // A broadleaf: two to four round crowns heaped into one tree.
      const int lobes = 2 + r.Below(3);
      for (int k = 0; k < lobes; ++k) {
        const double rad = h * r.Range(0.18, 0.3), lx = cx + r.Range(-0.3, 0.3) * h;
        // The lobe's top, ly - rad, falls between base - h and base - 0.65 * h, so no lobe
        // outgrows its tree.
        const double ly = base - h + rad + r.Range(0, 0.35) * h;
        for (int c = std::max(0, static_cast<int>(lx - rad)); c < std::min(W, static_cast<int>(lx + rad) + 1); ++c) {
          const double dx = c + 0.5 - lx;
          if (std::abs(dx) < rad) top[c] = std::min(top[c], ly - dm::Sqrt(rad * rad - dx * dx));
        }
      }
    }
  }
  for (int c = 0; c < W; ++c) top[c] += 7 * (Fbm(c / 3.0, 0.5, 3, seed + 1) - 0.5);
  return top;
}

// The edge must not be empty, and should hold W entries, as the right end is fixed at W + 4.
Path Under(const std::vector<double>& top, double bottom) {
  Pts p{{-4, bottom}, {-4, top.front()}};
  for (int c = 0; c < static_cast<int>(top.size()); ++c) p.push_back({c + 0.5, top[c]});
  p.push_back({W + 4.0, top.back()});
  p.push_back({W + 4.0, bottom});
  Path path;
  path.Polygon(p);
  return path;
}

std::vector<float> DistanceToFront(const Mask& m, int reach) {
  // Rows without the shape keep an edge far off to the left. It never wins the minimum below,
  // because a covered pixel's own row has a real edge much nearer.
  std::vector<double> edge(H, -1e3);
  for (int y = 0; y < H; ++y)
    for (int x = W - 1; x >= 0; --x)
      if (m[y * W + x] > 0.5f) {
        // The edge between this pixel and the next, to a fraction of a pixel.
        edge[y] = x + 1 + (x + 1 < W ? m[y * W + x + 1] : 0.0f);
        break;
      }
  std::vector<float> d(W * H, 0.0f);
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) {
      if (m[y * W + x] <= 0.5f) continue;
      double best = 1e9;
      for (int e = std::max(0, y - reach); e <= std::min(H - 1, y + reach); ++e) {
        const double dx = edge[e] - (x + 0.5), dy = e - y;
        best = std::min(best, dx * dx + dy * dy);
      }
      d[y * W + x] = static_cast<float>(dm::Sqrt(best));
    }
  return d;
}

void PaintEarth(Tone& t, double cx, double cy, double r, double lx, double ly, std::uint32_t seed) {
  const double lz = dm::Sqrt(dm::Clamp(1 - lx * lx - ly * ly, 0, 1));
  t.Apply([&](int x, int y, float v) {
    const double dx = (x + 0.5 - cx) / r, dy = (y + 0.5 - cy) / r, rr = dx * dx + dy * dy;
    const double sun = dm::Clamp(lx * dx + ly * dy + lz * dm::Sqrt(dm::Clamp(1 - rr, 0, 1)), -1, 1);
    // Outside the disc light is added to the background, inside it the tone is replaced, so the
    // sky has to be painted first.
    if (rr >= 1) {
      // The atmosphere: a thin glow just outside the lit limb.
      const double out = (dm::Sqrt(rr) - 1) * r;
      if (out > 4) return v;
      const double limb = dm::Clamp(lx * dx + ly * dy, 0, 1) / dm::Sqrt(rr);
      return static_cast<float>(v + 0.45 * limb * dm::Exp(-out * out / 2.5));
    }
    const double z = dm::Sqrt(1 - rr);
    // Globe coordinates, so that the features bend round the sphere.
    const double lon = dm::Atan2(dx, z), lat = dm::Atan2(dy, dm::Sqrt(dx * dx + z * z));
    const double land = dm::Smooth(0.5, 0.56, Fbm(lon * 2.2 + 3, lat * 2.6, 5, seed));
    const double surface =
        0.2 + 0.05 * Fbm(lon * 9, lat * 9, 3, seed + 1) + land * (0.2 + 0.1 * Fbm(lon * 12, lat * 12, 3, seed + 2));
    // Cloud: streamers along the latitudes, curled into swirls.
    const double swirl = Fbm(lon * 1.6, lat * 1.6, 3, seed + 3);
    const double band = Fbm(lon * 3 + 2.5 * swirl, lat * 9 + 3 * swirl, 4, seed + 4);
    const double cloud = dm::Smooth(0.5, 0.7, band);
    // Daylight begins at a sun of about -0.07 and is full from about 0.64, which softens the line
    // between day and night.
    const double day = dm::Clamp(sun * 1.4 + 0.1, 0, 1);
    double c = (surface * (1 - cloud) + 0.95 * cloud) * day;
    // The atmosphere brightens the lit limb and blues it.
    c += 0.35 * dm::Clamp(sun + 0.2, 0, 1) * dm::Exp(-z * 9);
    return static_cast<float>(c);
  });
}

void Crater(Tone& t, double cx, double cy, double r, double squash, double depth) {
  const double ry = r * squash;
  for (int y = std::max(0, static_cast<int>(cy - ry * 1.4)); y < std::min(H, static_cast<int>(cy + ry * 1.4) + 1); ++y)
    for (int x = std::max(0, static_cast<int>(cx - r * 1.4)); x < std::min(W, static_cast<int>(cx + r * 1.4) + 1);
         ++x) {
      const double u = (x + 0.5 - cx) / r, w = (y + 0.5 - cy) / ry, d = dm::Sqrt(u * u + w * w);
      if (d >= 1.35) continue;
      double s;
      if (d < 1) {
        // The bowl: the wall facing the light (the right) is lit, the far wall in shadow.
        s = 0.45 * u * d - 0.08 - (u < -0.2 && d > 0.35 ? 0.2 : 0.0);
      } else {
        // The raised rim: lit outside on the left, dim on the right, fading out.
        const double f = 1 - (d - 1) / 0.35;
        // f falls from 1 at the bowl's edge to 0 at d = 1.35, and squaring it flattens the end of
        // the fade. On the far left s goes from 0.25 at d = 1 to about 0.06 at d = 1.175.
        s = -0.25 * u / d * f * f;
      }
      t.at(x, y) = static_cast<float>(t.at(x, y) + depth * s);
    }
}

// With y downwards, a positive angle in radians turns the ellipse clockwise on screen.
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
  auto tone = std::make_shared<Tone>(std::move(t));
  auto fx = std::make_shared<Fixed>(std::move(fixed));
  PictureRecipe s;
  // Copies of this closure share one tone and one fixed map instead of duplicating them, while the
  // quantiser and palette are held by value and so outlast the caller's. An empty fixed map is
  // passed on as null, meaning that no pixel is pinned.
  s.render = [tone, q, pal, fx](double detail) {
    return Finish(*tone, q, detail, pal, fx->empty() ? nullptr : fx.get());
  };
  s.merge = std::move(m);
  return s;
}

}  // namespace datagen::art
