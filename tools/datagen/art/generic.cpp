/*
 * Lays a sky that lightens downwards, adds stars above the horizon, then paints the hills over
 * both.
 */
#include "art/generic.h"

#include "dmath.h"

namespace datagen::art {

Tone NightLandscape(std::uint32_t seed, double horizon) {
  Tone t;
  t.Apply([&](int x, int y, float) {
    const double sky = 0.12 + 0.35 * y / horizon;
    return static_cast<float>(sky + 0.08 * (Fbm(x / 60.0, y / 30.0, 4, seed) - 0.5));
  });
  t.Stars(260, seed * 7 + 1, 0.5f, 1.0f, [&](int, int y) { return y < horizon; });
  std::vector<std::pair<double, double>> hill;
  // The bottom corners sit at y = 202, below the last row, so the closing edge stays out of view.
  hill.push_back({-2, 202});
  for (int x = -2; x <= 322; x += 8) {
    hill.push_back({static_cast<double>(x), horizon + 18 * (Fbm(x / 70.0, 0.5, 3, seed + 3) - 0.5)});
  }
  hill.push_back({322, 202});
  Path p;
  p.Polygon(hill);
  t.Paint(p, 0.02f);
  return t;
}

}  // namespace datagen::art
