// Bank1, the evidence: ten night documents in the bank ramp 0-14, their darks (below 10)
// shaped as clear silhouettes against skies lit from above.
#include <algorithm>
#include <cmath>

#include "art/kit.h"
#include "palettes.h"

namespace datagen::art {

namespace {

// Sky of a moonlit night: bright near the horizon glow, grainy cloud.
void NightSky(Tone& t, double horizon, std::uint32_t seed, double lift = 0.0) {
  Gradient(t, 0.60 + lift, 0.86 + lift, 0, horizon);
  Texture(t, 50, 0.05, seed);
}

Tone DesertRoad() {
  Tone t;
  NightSky(t, 130, 11, -0.06);
  t.Stars(180, 5, 0.8f, 1.0f, [](int, int y) { return y < 90; });
  // The disc low over the hills, its halo and a faint beam to the ground.
  Glow(t, 212, 112, 46, 0.12, 0.6);
  Path beam;
  beam.Polygon({{205, 118}, {219, 118}, {236, 150}, {188, 150}});
  t.Paint(beam, 0.9f, 0.35f);
  Path disc;
  disc.Ellipse(212, 112, 17, 5);
  t.Paint(disc, 1.0f);
  Path dome;
  dome.Ellipse(212, 108, 7, 4);
  t.Paint(dome, 0.95f);
  t.Paint(Ridge(134, 10, 40, 21), 0.30f);
  t.Paint(Ridge(146, 6, 25, 22), 0.12f);
  // The road runs straight to the vanishing point under the disc.
  Path road;
  road.Polygon({{150, 146}, {158, 146}, {300, 202}, {40, 202}});
  t.Paint(road, 0.05f);
  for (int k = 0; k < 7; ++k) {
    const double y0 = 150 + k * k * 1.2 + k * 3, y1 = y0 + 2 + k * 1.5;
    const double w0 = (y0 - 146) * 0.05 + 0.4, w1 = (y1 - 146) * 0.05 + 0.4;
    const double c0 = 154 + (y0 - 146) * 0.2, c1 = 154 + (y1 - 146) * 0.2;
    Path dash;
    dash.Polygon({{c0 - w0, y0}, {c0 + w0, y0}, {c1 + w1, y1}, {c1 - w1, y1}});
    t.Paint(dash, 0.5f);
  }
  Vignette(t, 0.35);
  return t;
}

Tone RadioDish() {
  // A radio telescope at night: the dish tilted up on its mount, black against a field of stars
  // and the band of the Milky Way, its rim and struts picked out by the moonlight from the left.
  Tone t;
  t.Apply([](int x, int y, float) {
    // The sky darkens upwards from the moonlit haze on the horizon; the galaxy's band crosses it.
    const double glow = 0.6 * dm::Smooth(40, 178, y);
    const double across = (y - 150 + (x - 160) * 0.55) / 34.0;
    const double band = dm::Exp(-across * across) * (0.4 + 0.6 * Fbm(x / 18.0, y / 12.0, 4, 33));
    return static_cast<float>(0.05 + glow + 0.3 * band);
  });
  t.Stars(420, 6, 0.7f, 1.0f, [](int, int y) { return y < 160; });
  t.Stars(160, 36, 0.4f, 0.6f, [](int, int y) { return y < 150; });
  const double cx = 160, cy = 80;
  Path tower;
  tower.Polygon({{136, 182}, {152, 112}, {162, 112}, {178, 182}});
  t.Paint(tower, 0.03f);
  for (int k = 0; k < 4; ++k) {
    Path brace;
    const double y0 = 120 + k * 16, y1 = y0 + 16;
    brace.Stroke({{152 - (y0 - 112) * 0.25, y0}, {162 + (y1 - 112) * 0.25, y1}}, 1.2);
    t.Paint(brace, 0.3f, 0.6f);
  }
  Path dish;
  dish.Polygon(EllipsePts(cx, cy, 70, 32, -0.45));
  t.Paint(dish, 0.8f);
  Path inner;
  inner.Polygon(EllipsePts(cx + 3, cy + 2, 65, 28, -0.45));
  t.Paint(Coverage(inner), [&](int x, int y) {
    // The bowl: darker towards its far side, a sheen where the moonlight catches it.
    const double f = dm::Clamp((x - cx + 60) / 130.0, 0, 1);
    return static_cast<float>(0.05 + 0.2 * (1 - f) * dm::Smooth(cy + 30, cy - 30, y));
  });
  Path feed;
  feed.Stroke({{cx + 3, cy + 2}, {cx - 18, cy - 44}}, 2.5);
  feed.Stroke({{cx + 56, cy - 26}, {cx - 18, cy - 44}}, 1.5);
  feed.Stroke({{cx - 46, cy + 28}, {cx - 18, cy - 44}}, 1.5);
  t.Paint(feed, 0.02f);
  Path head;
  head.Ellipse(cx - 18, cy - 44, 4, 4);
  t.Paint(head, 0.02f);
  Glow(t, cx - 18, cy - 48, 2.5, 0.9);  // the warning lamp on the feed
  // The ground: a frosted field, pale in the moonlight, the tower's shadow across it.
  t.Paint(Coverage(Ridge(176, 3, 60, 31)), [](int x, int y) {
    const double shadow = std::abs(x - 140 + (y - 184) * 3.0) < 10 + (y - 176) * 0.8 ? 0.3 : 0.0;
    return static_cast<float>(0.7 + 0.012 * (y - 176) + 0.08 * (Fbm(x / 8.0, y / 2.0, 3, 32) - 0.5) - shadow);
  });
  Path base;
  base.Rect(128, 178, 58, 10);
  t.Paint(base, 0.04f);
  return t;
}

Tone AlienFace() {
  // Close-up, lit from above left: the fine detail of this raw picture shivers.
  Tone t;
  Gradient(t, 0.18, 0.05, 0, H);
  Texture(t, 30, 0.04, 41);
  Path head;
  head.Blob(
      {{160, 6}, {226, 26}, {246, 80}, {222, 140}, {186, 186}, {160, 196}, {134, 186}, {98, 140}, {74, 80}, {94, 26}});
  const Mask hm = Coverage(head);
  t.Paint(hm, [](int x, int y) {
    const double dx = (x - 140) / 110.0, dy = (y - 50) / 140.0;
    const double lit = 0.92 - 0.9 * (dx * dx + dy * dy);
    const double skin = 0.07 * (Fbm(x / 9.0, y / 9.0, 4, 43) - 0.5) + 0.04 * (Fbm(x / 2.5, y / 2.5, 2, 44) - 0.5);
    return static_cast<float>(lit + skin);
  });
  // Brow ridge and cheek shading.
  Glow(t, 160, 150, 28, -0.12);
  for (int side : {-1, 1}) {
    const double ex = 160 + side * 40, ey = 96;
    Pts eye = EllipsePts(ex, ey, 34, 16, side * 0.42, 40);
    Path socket;
    socket.Polygon(EllipsePts(ex, ey - 2, 40, 21, side * 0.42, 40));
    t.Paint(socket, 0.25f, 0.5f);
    Path e;
    e.Polygon(eye);
    t.Paint(e, 0.02f);
    Path hl;
    hl.Ellipse(ex - 12 + side * 4, ey - 6, 6, 3);
    t.Paint(hl, 0.75f);
    Path hl2;
    hl2.Ellipse(ex + 10 + side * 4, ey + 5, 2, 1.2);
    t.Paint(hl2, 0.45f);
  }
  for (int side : {-1, 1}) {
    Path n;
    n.Ellipse(160 + side * 4, 140, 1.4, 2.6);
    t.Paint(n, 0.1f);
  }
  Path mouth;
  mouth.Stroke({{146, 162}, {160, 164}, {174, 162}}, 1.8);
  t.Paint(mouth, 0.12f);
  Vignette(t, 0.4);
  return t;
}

Tone MoonLimb() {
  Tone t(0.0f);
  t.Stars(220, 7, 0.7f, 1.0f);
  // The Earth rising above the limb, half lit from the left: sea, land and white cloud.
  PaintEarth(t, 214, 64, 32, -0.95, -0.1, 71);
  // The Moon's limb: a huge disc from below, lit from the left, its craters in relief.
  Path moon;
  moon.Ellipse(140, 420, 330, 300);
  const Mask mm = Coverage(moon);
  Tone ground(0.0f);
  ground.Apply([](int x, int y, float) {
    double v = 0.86 - 0.35 * (x / 320.0) - 0.15 * ((y - 120) / 80.0);
    v += 0.12 * (Fbm(x / 14.0, y / 6.0, 5, 73) - 0.5);
    return static_cast<float>(v);
  });
  Rng r(77);
  for (int k = 0; k < 40; ++k) {
    const double x = r.Range(-10, 330), y = r.Range(126, 204), rad = r.Range(3, 16) * (y - 108) / 60;
    Crater(ground, x, y, rad, 0.4, 0.9);
  }
  t.Paint(mm, [&](int x, int y) { return ground.at(x, y); });
  return t;
}

Tone Pyramids() {
  Tone t;
  NightSky(t, 150, 91, -0.02);
  t.Stars(420, 9, 0.75f, 1.0f, [](int, int y) { return y < 140; });
  Glow(t, 250, 40, 26, 0.18);  // the moon, behind thin cloud
  Path moon;
  moon.Ellipse(250, 40, 8, 8);
  t.Paint(moon, 1.0f);
  struct Pyr {
    double cx, base, half, h;
  };
  for (Pyr p : {Pyr{96, 170, 72, 86}, Pyr{206, 166, 56, 66}, Pyr{276, 168, 30, 34}}) {
    Path lit, shade;
    lit.Polygon({{p.cx - p.half, p.base}, {p.cx, p.base - p.h}, {p.cx + p.half * 0.2, p.base}});
    shade.Polygon({{p.cx + p.half * 0.2, p.base}, {p.cx, p.base - p.h}, {p.cx + p.half, p.base}});
    t.Paint(lit, 0.42f);
    t.Paint(shade, 0.08f);
  }
  t.Paint(Ridge(170, 3, 40, 93), 0.2f);
  Texture(t, 3, 0.04, 94, 2);
  return t;
}

// Signed distance in ground units to the pressed pattern: a ring round a centre disc, and an
// arm of shrinking circles winding out from the ring.
double FormationDistance(double gx, double gz) {
  gx = (gx + 14) / 1.5;
  gz = (gz - 6) / 1.5;
  const double r = dm::Sqrt(gx * gx + gz * gz);
  double d = std::min(r - 14.0, std::abs(r - 25.0) - 3.2) * 1.5;
  // The arm: circles touching along a widening spiral, each smaller than the last.
  double theta = 0.6, size = 7.5;
  for (int k = 0; k < 22; ++k) {
    const double rad = 36 + 7.5 * theta;
    const double cx = dm::Cos(theta) * rad, cz = dm::Sin(theta) * rad;
    d = std::min(d, (dm::Sqrt((gx - cx) * (gx - cx) + (gz - cz) * (gz - cz)) - size) * 1.5);
    const double next = size * 0.9;
    theta += (size + next + 2.2) / rad;
    size = next;
  }
  return d;
}

Tone CropCircles() {
  // From a light aircraft at dawn, looking down and ahead across a field of wheat: the sun just
  // up beyond the top right lights the standing crop and a mist; the pattern pressed into it is
  // dark, each circle's wall lit on the side away from the sun and shadowed on the near side.
  Tone t;
  // Ground coordinates of a pixel: the horizon lies far above the frame.
  auto ground = [](double x, double y, double& gx, double& gz) {
    const double depth = 260.0 / (y + 150.0);
    gx = (x - 160) * depth * 0.62;
    gz = (100 - y) * depth * 0.95 + 18 * (depth - 1);
  };
  const double sun_x = 0.72, sun_z = 0.69;  // towards the sun, on the ground
  t.Apply([&](int x, int y, float) {
    double gx, gz;
    ground(x, y, gx, gz);
    // Tramlines every 24 units, and the drill rows between them.
    const double lane = gx * 0.96 + gz * 0.28;
    const double tram = std::abs(lane - 24 * dm::Floor(lane / 24 + 0.5));
    const double rows = 0.5 + 0.5 * dm::Sin(lane * 2.1 + 0.6 * Fbm(gx / 9, gz / 9, 2, 103));
    double v = 0.74 + 0.05 * rows + 0.08 * (Fbm(gx / 30, gz / 30, 4, 101) - 0.5);
    if (tram < 0.9) v -= 0.2 * (1 - tram / 0.9);
    const double d = FormationDistance(gx, gz);
    if (d < 0) {
      // Flattened: the laid crop swirls round, dark, darker still in the wall's shadow.
      const double swirl = 0.5 + 0.5 * dm::Sin(dm::Sqrt(gx * gx + gz * gz) * 1.3 + 2 * Fbm(gx / 6, gz / 6, 2, 104));
      v = 0.3 + 0.08 * swirl + 0.06 * (Fbm(gx / 4, gz / 4, 3, 105) - 0.5);
      if (FormationDistance(gx + sun_x * 2.2, gz + sun_z * 2.2) > 0) v -= 0.2;
    } else if (d < 1.6 && FormationDistance(gx - sun_x * 1.8, gz - sun_z * 1.8) < 0) {
      v = 0.96;  // the standing wall the sun catches
    }
    // Dawn: light from the top right, a low mist over the far field, the near corner in shade.
    const double fx = x / 320.0, fy = y / 200.0;
    v += 0.12 * (fx - 0.5) - 0.22 * fy * fy * (1 - fx);
    const double mist = dm::Smooth(80, 0, y) * (0.55 + 0.45 * Fbm(x / 50.0, y / 14.0, 4, 106));
    v = v * (1 - 0.55 * mist) + 0.98 * 0.55 * mist;
    return static_cast<float>(v);
  });
  Glow(t, 330, -20, 90, 0.25, 0.7);
  // A hedge down the field's right edge, its long shadow laid across the crop away from the sun.
  Pts hedge;
  for (int y = -4; y <= 204; y += 3)
    hedge.push_back({310 + 10 * (Fbm(y / 12.0, 0.4, 3, 107) - 0.5) + (y - 30) * 0.05, y * 1.0});
  hedge.push_back({324, 204});
  hedge.push_back({324, -4});
  Path hp;
  hp.Polygon(hedge);
  const Mask hm = Coverage(hp);
  t.Apply([&](int x, int y, float v) {
    if (hm[y * W + x] >= 0.5f) return static_cast<float>(0.08 + 0.2 * Fbm(x / 3.0, y / 3.0, 3, 108));
    for (int k = 2; k < 16; k += 2) {
      const int sx = x + k, sy = y - k / 4;
      if (sx < W && sy >= 0 && hm[sy * W + sx] >= 0.5f) return static_cast<float>(v * 0.58);
    }
    return v;
  });
  return t;
}

Tone FigureOnHill() {
  Tone t;
  NightSky(t, 150, 111, 0.04);
  t.Stars(160, 11, 0.8f, 1.0f, [](int, int y) { return y < 120; });
  for (auto [x, y] : {std::pair{118.0, 40.0}, {160.0, 30.0}, {202.0, 44.0}}) {
    Glow(t, x, y, 10, 0.3);
    Path l;
    l.Ellipse(x, y, 3, 3);
    t.Paint(l, 1.0f);
  }
  Path hill;
  hill.MoveTo(-4, 204)
      .CurveTo(60, 150, 160, 138, 250, 150)
      .CurveTo(290, 156, 310, 166, 324, 170)
      .LineTo(324, 204)
      .Close();
  t.Paint(hill, 0.04f);
  // The figure, head tilted back.
  Path body;
  body.Blob({{205, 144}, {209, 112}, {212, 104}, {220, 104}, {223, 112}, {226, 146}});
  t.Paint(body, 0.03f);
  Path head;
  head.Ellipse(216, 97, 5.5, 6.5);
  t.Paint(head, 0.03f);
  Path arm;
  arm.Stroke({{211, 110}, {205, 128}}, 3);
  t.Paint(arm, 0.03f);
  Vignette(t, 0.3);
  return t;
}

Tone PressSaucer() {
  // A blurred newspaper photograph: saucer over tree tops, heavy grain.
  Tone t;
  Gradient(t, 0.86, 0.7, 0, 160);
  Texture(t, 60, 0.06, 121);
  Path saucer;
  saucer.Polygon(EllipsePts(178, 70, 54, 11, -0.12));
  Path dome;
  dome.Polygon(EllipsePts(182, 60, 20, 11, -0.12));
  Path under;
  under.Polygon(EllipsePts(176, 76, 32, 5, -0.12));
  t.Paint(saucer, 0.22f);
  t.Paint(dome, 0.3f);
  t.Paint(under, 0.05f);
  for (int k = 0; k < 5; ++k) {
    Path port;
    port.Ellipse(150 + k * 14, 70 - k * 1.6, 2.5, 1.6);
    t.Paint(port, 0.95f);
  }
  Pts trees;
  trees.push_back({-4, 204});
  Rng r(123);
  for (int x = -4; x <= 324; x += 6) {
    const double h = 138 + 14 * (Fbm(x / 40.0, 0, 3, 124) - 0.5) * 2;
    trees.push_back({static_cast<double>(x), h + r.Range(0, 6)});
    trees.push_back({x + 3.0, h - r.Range(6, 18)});
  }
  trees.push_back({324, 204});
  Path tp;
  tp.Polygon(trees);
  t.Paint(tp, 0.04f);
  t.Blur(1);
  // Halftone-ish: a coarse screen pattern over everything.
  t.Apply([](int x, int y, float v) { return static_cast<float>(v + 0.04 * dm::Sin(x * 1.6) * dm::Sin(y * 1.6)); });
  return t;
}

Tone AstronautVisor() {
  // Head and shoulders of a suited astronaut, lit hard from the upper left against black space:
  // the white helmet shell, its rim round a dark visor that mirrors the sun and a curved strip
  // of moon horizon, the neck ring and the padded suit below.
  Tone t(0.02f);
  t.Stars(70, 13, 0.5f, 0.9f, [](int, int y) { return y < 150; });
  auto lit = [](int x, int y, double cx, double cy, double rx, double ry, double base) {
    const double dx = (x - cx) / rx, dy = (y - cy) / ry;
    const double limb = dm::Clamp(1 - dx * dx - dy * dy, 0, 1);
    const double key = dm::Clamp(0.5 - 0.55 * dx - 0.45 * dy, 0, 1);
    return static_cast<float>(base + 0.75 * key * dm::Sqrt(dm::Sqrt(limb)) + 0.15 * dm::Sqrt(limb));
  };
  // The suit: broad padded shoulders, a seam and folds, and the chest box.
  Path suit;
  suit.MoveTo(-4, 204)
      .LineTo(-4, 186)
      .CurveTo(20, 160, 70, 150, 110, 152)
      .LineTo(210, 152)
      .CurveTo(250, 150, 300, 160, 324, 180)
      .LineTo(324, 204)
      .Close();
  t.Paint(Coverage(suit), [&](int x, int y) {
    const double fold = 0.06 * dm::Sin(x * 0.11 + 0.04 * y * y / 10) * dm::Smooth(150, 200, y);
    return static_cast<float>(lit(x, y, 150, 210, 190, 80, 0.38) + fold);
  });
  for (double sx : {74.0, 246.0}) {
    Path seam;
    seam.Stroke({{sx, 156}, {sx + (sx < 160 ? -8 : 8), 204}}, 1.6);
    t.Paint(seam, 0.18f);
  }
  Path box;
  box.Rect(128, 182, 64, 24);
  t.Paint(box, 0.5f);
  for (int k = 0; k < 3; ++k) {
    Path knob;
    knob.Ellipse(142 + k * 18, 192, 4, 4);
    t.Paint(knob, k == 1 ? 0.1f : 0.85f);
  }
  // The neck ring under the helmet.
  Path ring;
  ring.Ellipse(160, 166, 74, 16);
  t.Paint(Coverage(ring), [&](int x, int y) { return lit(x, y, 160, 166, 74, 16, 0.3); });
  Path ring_shadow;
  ring_shadow.Ellipse(160, 162, 66, 11);
  t.Paint(ring_shadow, 0.1f);
  // The helmet shell, its ear caps and the rim round the visor.
  Path shell;
  shell.Ellipse(160, 88, 84, 82);
  t.Paint(Coverage(shell), [&](int x, int y) { return lit(x, y, 160, 88, 84, 82, 0.42); });
  for (double ex : {78.0, 242.0}) {
    Path cap;
    cap.Ellipse(ex, 104, 10, 20);
    t.Paint(Coverage(cap), [&](int x, int y) { return static_cast<float>(lit(x, y, ex, 104, 10, 20, 0.08) - 0.1); });
  }
  Path rim;
  rim.MoveTo(90, 96)
      .CurveTo(90, 42, 122, 25, 160, 25)
      .CurveTo(198, 25, 230, 42, 230, 96)
      .CurveTo(230, 138, 202, 158, 160, 158)
      .CurveTo(118, 158, 90, 138, 90, 96)
      .Close();
  t.Paint(Coverage(rim), [&](int x, int y) { return static_cast<float>(lit(x, y, 150, 80, 80, 80, 0.3) - 0.1); });
  // The visor: dark glass mirroring the scene behind the camera.
  Path visor;
  visor.MoveTo(98, 96)
      .CurveTo(98, 48, 126, 32, 160, 32)
      .CurveTo(194, 32, 222, 48, 222, 96)
      .CurveTo(222, 134, 196, 150, 160, 150)
      .CurveTo(124, 150, 98, 134, 98, 96)
      .Close();
  t.Paint(Coverage(visor), [](int x, int y) {
    const double dx = (x - 160) / 62.0, dy = (y - 92) / 58.0;
    double v = 0.03 + 0.06 * dm::Clamp(1 - dx * dx - dy * dy, 0, 1);
    // The moon's horizon, bent by the curved glass, and the grey ground under it.
    const double horizon = 118 - 22 * dx * dx;
    if (y > horizon) v = 0.3 + 0.12 * (Fbm(x / 5.0, y / 2.0, 3, 131) - 0.5) - 0.15 * (dx * dx + dy * dy);
    return static_cast<float>(v);
  });
  // The sun in the glass, with its glare and a soft streak along the curve.
  Glow(t, 128, 64, 20, 0.5);
  Path glare;
  glare.Stroke({{108, 78}, {116, 56}, {134, 42}, {156, 38}}, 2.2);
  t.Paint(glare, 0.6f, 0.7f);
  Path sun;
  sun.Ellipse(128, 64, 5, 5);
  t.Paint(sun, 1.0f);
  Path edge;
  edge.Stroke({{230, 70}, {234, 96}, {228, 124}}, 1.5);
  t.Paint(edge, 0.95f, 0.6f);
  Vignette(t, 0.25);
  return t;
}

Tone RingedPlanet() {
  Tone t(0.0f);
  t.Stars(300, 15, 0.6f, 1.0f);
  const double cx = 176, cy = 76, r = 44;
  Path back;
  back.Polygon(EllipsePts(cx, cy, 100, 20, -0.2, 64));
  Path backin;
  backin.Polygon(EllipsePts(cx, cy, 70, 13, -0.2, 64));
  t.Paint(back, 0.8f);
  t.Paint(backin, 0.0f);
  Path planet;
  planet.Ellipse(cx, cy, r, r);
  t.Paint(Coverage(planet), [&](int x, int y) {
    const double lit = dm::Clamp((cx + 20 - x) / 60.0 + (cy - y) / 120.0, 0, 1);
    const double bands = 0.1 * dm::Sin((y - cy) * 0.45 + 0.4 * dm::Sin(x * 0.05));
    return static_cast<float>(0.3 + lit * (0.7 + bands));
  });
  // The near half of the ring passes in front.
  Path front;
  Pts o = EllipsePts(cx, cy, 100, 20, -0.2, 64), in = EllipsePts(cx, cy, 70, 13, -0.2, 64);
  Pts half;
  for (int i = 0; i <= 32; ++i) half.push_back(o[i % 64]);
  for (int i = 32; i >= 0; --i) half.push_back(in[i % 64]);
  front.Polygon(half);
  t.Paint(front, 0.95f);
  // The moon horizon below, grey and cratered.
  t.Paint(Coverage(Ridge(160, 6, 50, 151)), [](int x, int y) {
    return static_cast<float>(0.95 - (y - 150) / 160.0 + 0.12 * (Fbm(x / 10.0, y / 5.0, 4, 152) - 0.5));
  });
  Path shadow;
  shadow.Polygon({{-4, 204}, {-4, 184}, {120, 178}, {200, 204}});
  t.Paint(shadow, 0.05f, 0.8f);
  return t;
}

}  // namespace

PictureRecipe Bank1Picture(int block) {
  Tone t;
  switch (block - 5) {
    case 0:
      t = DesertRoad();
      break;
    case 1:
      t = RadioDish();
      break;
    case 2:
      t = AlienFace();
      break;
    case 3:
      t = MoonLimb();
      break;
    case 4:
      t = Pyramids();
      break;
    case 5:
      t = CropCircles();
      break;
    case 6:
      t = FigureOnHill();
      break;
    case 7:
      t = PressSaucer();
      break;
    case 8:
      t = AstronautVisor();
      break;
    default:
      t = RingedPlanet();
      break;
  }
  Quantiser q{Indices(0, 14), 1.0, 1.4, static_cast<std::uint32_t>(block * 31)};
  return ToneRecipe(std::move(t), q, BankPalette());
}

}  // namespace datagen::art
