// Bank2, creation ("who created this / these / you?"): the galaxy behind the starfield, the
// Earth, a face in profile, and the other forms of making, in the bank ramp 0-14.
#include "art/kit.h"
#include "palettes.h"

namespace datagen::art {

namespace {

// Builds ten pictures, one per function, and turns the chosen one into a recipe. Each function
// fills a Tone, a field of float brightness, working from back to front: ground first, then shapes
// that cover what lies under them, so the order of the paint calls is part of the picture. Shading
// that varies inside a shape comes from a per-pixel lambda painted through that shape's coverage.
// Noise and random numbers take literal seeds, and the functions share no state. Bank2Picture maps
// the block number to a function and hands the finished tone to the quantiser.
Tone Galaxy() {
  Tone t(0.0f);
  const double cx = 160, cy = 100;
  t.Apply([&](int x, int y, float) {
    // Stretching dy by 1.9 makes lines of equal r ellipses about half as tall as they are wide, so
    // the disc looks tilted.
    const double dx = (x - cx), dy = (y - cy) * 1.9;
    const double r = dm::Sqrt(dx * dx + dy * dy);
    const double a = dm::Atan2(dy, dx);
    // The factor 2 gives two arms, and the r term turns them further the farther out they lie.
    // Because 2 is a whole number, the jump of the angle at plus or minus pi leaves no seam.
    const double arm = 0.5 + 0.5 * dm::Cos(2 * a - r * 0.06);
    const double fall = dm::Exp(-r / 70);
    const double dust = Fbm(x / 12.0, y / 12.0, 4, 201);
    return static_cast<float>(fall * (0.25 + 0.75 * arm * arm) * (0.6 + 0.6 * dust) + 0.9 * dm::Exp(-r * r / 300));
  });
  // The stars must follow Apply, whose lambda ignores the old value and would wipe them out.
  t.Stars(500, 203, 0.5f, 1.0f);
  return t;
}

Tone Helix() {
  Tone t;
  Gradient(t, 0.1, 0.0, 0, H);
  Texture(t, 40, 0.05, 211);
  for (int strand = 0; strand < 2; ++strand) {
    for (int x = -10; x < 330; x += 2) {
      // The second strand runs half a turn behind the first. At x = 0 both cross y = 100, one with
      // depth 1 and tone 0.95, the other with depth 0 and tone 0.3.
      const double ph = x * 0.045 + strand * dm::kPi;
      const double y = 100 + 56 * dm::Sin(ph);
      const double depth = 0.5 + 0.5 * dm::Cos(ph);
      Path p;
      p.Ellipse(x, y, 6, 6);
      t.Paint(p, static_cast<float>(0.3 + 0.65 * depth), 0.9f);
    }
  }
  for (int x = 0; x < 320; x += 9) {
    const double ph = x * 0.045;
    // The same phase formula as the strands puts the rung ends on their centres; at x = 0 both
    // ends meet and the rung has no length.
    const double y1 = 100 + 56 * dm::Sin(ph), y2 = 100 + 56 * dm::Sin(ph + dm::kPi);
    Path rung;
    rung.Stroke({{static_cast<double>(x), y1}, {static_cast<double>(x), y2}}, 2);
    t.Paint(rung, 0.5f, 0.6f);
  }
  t.Blur(1);
  return t;
}

Tone Hand() {
  // An outstretched hand reaching up into light.
  Tone t;
  Gradient(t, 0.95, 0.55, 0, H);
  Glow(t, 250, 20, 80, 0.2);
  Texture(t, 30, 0.05, 221);
  Path arm;
  arm.Stroke({{120, 210}, {136, 160}}, 44);
  t.Paint(arm, 0.08f);
  Path palm;
  palm.Blob({{108, 170}, {110, 128}, {128, 104}, {160, 98}, {186, 108}, {192, 140}, {176, 176}});
  t.Paint(palm, 0.08f);
  const double fx[] = {122, 144, 164, 182};
  const double len[] = {56, 70, 66, 50};
  for (int k = 0; k < 4; ++k) {
    Path f;
    const double bx = fx[k], by = 112 + (k == 3 ? 8 : 0);
    // Each finger leans further right and gets thinner than the one before. For k = 3 the stroke
    // runs from (182, 120) through (200, 92.5) to (215, 70), 12.5 wide.
    f.Stroke({{bx, by}, {bx + 6 + k * 4, by - len[k] * 0.55}, {bx + 12 + k * 7, by - len[k]}}, 17 - k * 1.5);
    t.Paint(f, 0.08f);
  }
  Path thumb;
  thumb.Stroke({{116, 150}, {92, 130}, {76, 112}}, 17);
  t.Paint(thumb, 0.08f);
  return t;
}

Tone Eye() {
  Tone t;
  Gradient(t, 0.35, 0.25, 0, H);
  Texture(t, 20, 0.06, 231);
  Path lids;
  lids.MoveTo(20, 100).CurveTo(90, 20, 230, 20, 300, 100).CurveTo(230, 170, 90, 170, 20, 100).Close();
  t.Paint(Coverage(lids), [](int x, int y) {
    const double dx = (x - 160) / 150.0, dy = (y - 100) / 70.0;
    return static_cast<float>(0.9 - 0.35 * (dx * dx + dy * dy));
  });
  Path iris;
  iris.Ellipse(160, 98, 46, 46);
  t.Paint(Coverage(iris), [](int x, int y) {
    const double a = dm::Atan2(y - 98.0, x - 160.0);
    // Whole-number multiples of the angle let the streaks join up where it wraps. The tone stays
    // between 0.3 and 0.6.
    return static_cast<float>(0.45 + 0.15 * dm::Sin(a * 37) * dm::Sin(a * 11));
  });
  Path pupil;
  pupil.Ellipse(160, 98, 19, 19);
  t.Paint(pupil, 0.0f);
  Path hl;
  hl.Ellipse(146, 84, 7, 5);
  t.Paint(hl, 1.0f);
  Path lash;
  // The path goes out along the upper lid and comes back on a slightly flatter curve, leaving a
  // sliver that is 7.5 pixels thick at x = 160 and tapers to nothing at both corners.
  lash.MoveTo(20, 100).CurveTo(90, 20, 230, 20, 300, 100).CurveTo(230, 30, 90, 30, 20, 100).Close();
  t.Paint(lash, 0.05f);
  return t;
}

Tone Earth() {
  Tone t(0.0f);
  t.Stars(200, 241, 0.6f, 1.0f);
  Path atm;
  atm.Ellipse(170, 108, 86, 86);
  // This disc is 6 pixels wider than the globe painted over it, so what remains is a thin rim of
  // air.
  t.Paint(atm, 0.35f, 0.6f);
  Path globe;
  globe.Ellipse(170, 108, 80, 80);
  t.Paint(Coverage(globe), [](int x, int y) {
    const double dx = (x - 170) / 80.0, dy = (y - 108) / 80.0;
    // Height of a unit sphere above the picture plane. The clamp keeps the root real for edge
    // pixels just outside the disc.
    const double z = dm::Sqrt(dm::Clamp(1 - dx * dx - dy * dy, 0, 1));
    // Dot product of the surface direction with a light at the upper left, towards the viewer. The
    // centre gets 0.6, and the side turned away clamps to 0.
    const double lit = dm::Clamp(-0.6 * dx - 0.5 * dy + 0.6 * z, 0, 1);
    const double land = Fbm(x / 22.0 + dx * 2, y / 22.0, 4, 243) > 0.55 ? 0.18 : 0.0;
    const double cloud = dm::Smooth(0.5, 0.75, Fbm(x / 10.0, y / 6.0, 4, 244)) * 0.4;
    return static_cast<float>(lit * (0.45 + land + cloud));
  });
  return t;
}

Tone Tree() {
  Tone t;
  Gradient(t, 0.6, 0.95, 0, 170);
  Texture(t, 60, 0.05, 251);
  t.Paint(Ridge(176, 3, 80, 252), 0.05f);
  // Trunk and branches by recursion.
  std::vector<std::tuple<double, double, double, double, int>> stack{{160, 180, -dm::kPi / 2, 46, 0}};
  Path wood;
  Rng r(253);
  while (!stack.empty()) {
    // The entry is copied out before pop_back destroys it.
    auto [x, y, a, len, depth] = stack.back();
    stack.pop_back();
    const double x2 = x + dm::Cos(a) * len, y2 = y + dm::Sin(a) * len;
    // Width falls with depth, from 9.6 for the trunk to about 1.7 at depth 7, where branches are
    // drawn but no longer split.
    wood.Stroke({{x, y}, {x2, y2}}, 9.0 * (1 - depth / 8.0) + 0.6);
    if (depth < 7) {
      // Both children draw from the one generator, so adding or reordering a draw reshapes the
      // rest of the tree.
      stack.push_back({x2, y2, a - r.Range(0.25, 0.55), len * r.Range(0.62, 0.8), depth + 1});
      stack.push_back({x2, y2, a + r.Range(0.25, 0.55), len * r.Range(0.62, 0.8), depth + 1});
    }
  }
  t.Paint(wood, 0.04f);
  return t;
}

Tone Profile() {
  // A human face in profile facing right, lit from the front.
  Tone t;
  Gradient(t, 0.2, 0.08, 0, H);
  Path face;
  face.MoveTo(60, -4)
      .LineTo(170, -4)
      .CurveTo(200, 10, 214, 40, 212, 64)
      .LineTo(226, 92)
      .CurveTo(228, 98, 222, 102, 214, 104)
      .CurveTo(218, 112, 216, 118, 210, 122)
      .CurveTo(214, 128, 212, 136, 206, 140)
      .CurveTo(208, 156, 196, 166, 176, 168)
      .CurveTo(160, 190, 150, 204, 150, 204)
      .LineTo(60, 204)
      .Close();
  t.Paint(Coverage(face), [](int x, int y) {
    // Light grows from x = 90 to 220, and squaring it keeps the back of the head dark: x = 155
    // gives 0.5, which adds only 0.2.
    const double lit = dm::Clamp((x - 90) / 130.0, 0, 1);
    return static_cast<float>(0.1 + 0.8 * lit * lit + 0.05 * (Fbm(x / 7.0, y / 7.0, 3, 261) - 0.5));
  });
  Path eye;
  eye.Ellipse(192, 70, 5, 2.5);
  t.Paint(eye, 0.1f);
  Path ear;
  ear.Ellipse(118, 90, 10, 16);
  t.Paint(ear, 0.15f, 0.6f);
  return t;
}

Tone Waves() {
  // A wave curling over before it breaks, a low grey sky behind it: storm cloud darkening
  // upward, a pale haze where sky and sea meet, spray blurring the horizon.
  Tone t;
  t.Apply([](int x, int y, float) {
    const double horizon = 96 + 2 * (Fbm(x / 60.0, 0.3, 3, 274) - 0.5);
    if (y < horizon) {
      const double up = (horizon - y) / horizon;
      const double cloud = Fbm(x / 70.0 + y / 90.0, y / 22.0, 5, 270);
      return static_cast<float>(0.88 - 0.22 * up * up - 0.12 * up * (cloud - 0.3));
    }
    const double down = (y - horizon) / 104.0;
    const double sea = 0.55 - 0.35 * down + 0.12 * (Fbm(x / 14.0, y / 3.0, 4, 271) - 0.5) * dm::Smooth(0, 0.2, down);
    // The sea fades in from a haze tone of 0.86, close to the 0.88 the sky has at the horizon, so
    // no hard line shows. It is fully itself 52 pixels down.
    return static_cast<float>(dm::Mix(0.86, sea, dm::Smooth(-0.02, 0.5, down)));
  });
  // Spray haze hanging over the horizon.
  t.Apply([](int x, int y, float v) {
    const double haze = dm::Exp(-((y - 95.0) * (y - 95.0)) / 60.0) * (0.5 + 0.5 * Fbm(x / 24.0, y / 6.0, 4, 275));
    return static_cast<float>(v + (0.92 - v) * 0.6 * haze);
  });
  Path body;
  body.MoveTo(-4, 204)
      .LineTo(-4, 150)
      .CurveTo(60, 120, 150, 60, 230, 58)
      .CurveTo(262, 58, 280, 74, 276, 92)
      .CurveTo(262, 80, 244, 84, 236, 100)
      .CurveTo(250, 130, 290, 150, 324, 156)
      .LineTo(324, 204)
      .Close();
  t.Paint(Coverage(body), [](int x, int y) {
    return static_cast<float>(0.08 + 0.3 * (1 - y / 200.0) * Fbm(x / 20.0, y / 9.0, 3, 272) +
                              0.05 * dm::Sin(x * 0.08 + y * 0.15));
  });
  Path foam;
  foam.Stroke({{150, 66}, {200, 56}, {240, 58}, {268, 70}, {276, 90}}, 6);
  t.Paint(foam, 0.98f);
  Path spray;
  spray.Stroke({{236, 100}, {262, 126}, {300, 146}, {324, 152}}, 5);
  t.Paint(spray, 0.9f, 0.8f);
  return t;
}

Tone Cells() {
  Tone t(0.05f);
  Rng r(281);
  for (int k = 0; k < 26; ++k) {
    const double x = r.Range(20, 300), y = r.Range(20, 180), rad = r.Range(14, 34);
    Path c;
    c.Ellipse(x, y, rad, rad * r.Range(0.8, 1.1));
    t.Paint(Coverage(c), [=](int px, int py) {
      const double dx = (px - x) / rad, dy = (py - y) / rad;
      const double d2 = dx * dx + dy * dy;
      // The fourth power of the distance keeps the middle flat and lifts the rim: about 0.25 at
      // the centre, 0.29 halfway out and 0.85 at the edge, before the noise.
      return static_cast<float>(0.25 + 0.6 * d2 * d2 + 0.1 * Fbm(px / 5.0, py / 5.0, 3, 282));
    });
    Path n;
    n.Ellipse(x + rad * 0.2, y - rad * 0.1, rad * 0.3, rad * 0.3);
    t.Paint(n, 0.06f, 0.9f);
  }
  return t;
}

Tone Ammonite() {
  Tone t;
  Gradient(t, 0.7, 0.5, 0, H);
  Texture(t, 10, 0.08, 291);
  const double cx = 160, cy = 100;
  t.Apply([&](int x, int y, float v) {
    const double dx = x - cx, dy = y - cy;
    const double r = dm::Sqrt(dx * dx + dy * dy);
    // Outside the shell the textured ground passes through unchanged.
    if (r > 92) return v;
    const double a = dm::Atan2(dy, dx);
    // Log spiral ridges.
    const double s = dm::Sin(6.0 * (a + 2.3 * dm::Exp(r / 40.0) * 0.3) + r * 0.12);
    const double ribs = dm::Sin(a * 40);
    // The sign of s picks a light or a dark band with a hard edge. At r = 46 these are 0.60 and
    // 0.32, each varied by up to 0.08 by the ribs.
    return static_cast<float>(0.15 + 0.35 * (s > 0 ? 1 : 0.2) + 0.08 * ribs + (r / 92) * 0.2);
  });
  return t;
}

}  // namespace

// Blocks 15 to 23 select the named cases; any other number gives the ammonite.
PictureRecipe Bank2Picture(int block) {
  Tone t;
  switch (block - 15) {
    case 0:
      t = Galaxy();
      break;
    case 1:
      t = Helix();
      break;
    case 2:
      t = Hand();
      break;
    case 3:
      t = Eye();
      break;
    case 4:
      t = Earth();
      break;
    case 5:
      t = Tree();
      break;
    case 6:
      t = Profile();
      break;
    case 7:
      t = Waves();
      break;
    case 8:
      t = Cells();
      break;
    default:
      t = Ammonite();
      break;
  }
  Quantiser q{Indices(0, 14), 1.0, 1.4, static_cast<std::uint32_t>(block * 37)};
  return ToneRecipe(std::move(t), q, BankPalette());
}

}  // namespace datagen::art
