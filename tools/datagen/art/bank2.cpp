// Bank2, creation ("who created this / these / you?"): the galaxy behind the starfield, the
// Earth, a face in profile, and the other forms of making, in the bank ramp 0-14.
#include "art/kit.h"
#include "figure.h"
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
  // An open hand reaching up into the light, seen against it: palm, four jointed fingers and
  // the thumb spread, the forearm running out of the frame, a rim of light round the edge.
  Tone t;
  Gradient(t, 0.95, 0.55, 0, H);
  Glow(t, 250, 20, 80, 0.2);
  Texture(t, 30, 0.05, 221);
  auto hand = [](double x, double y) {
    double d = Capsule(x, y, 150, 240, 160, 150, 25, 22);
    d = SmoothMin(d, Capsule(x, y, 146, 124, 180, 124, 22, 22), 10);
    d = SmoothMin(d, Capsule(x, y, 143, 104, 184, 106, 16, 14), 8);
    // Fingers: index, middle, ring and little, each in three tapering joints, curling a little.
    const double base[4][2] = {{142, 96}, {159, 91}, {175, 94}, {189, 102}};
    const double angle[4] = {-1.78, -1.6, -1.42, -1.22}, length[4] = {50, 57, 52, 40}, width[4] = {7.6, 7.8, 7.2, 6.2};
    for (int k = 0; k < 4; ++k) {
      double px = base[k][0], py = base[k][1], a = angle[k], w = width[k];
      for (int j = 0; j < 3; ++j) {
        const double len = length[k] * (j == 0 ? 0.42 : j == 1 ? 0.32 : 0.26);
        const double qx = px + dm::Cos(a) * len, qy = py + dm::Sin(a) * len;
        d = SmoothMin(d, Capsule(x, y, px, py, qx, qy, w, w * 0.88), j == 0 ? 4 : 1.5);
        px = qx, py = qy, w *= 0.88, a += 0.06;
      }
    }
    // The thumb, from the heel of the palm out to the left.
    d = SmoothMin(d, Capsule(x, y, 146, 136, 120, 116, 13, 10), 10);
    d = SmoothMin(d, Capsule(x, y, 120, 116, 104, 94, 10, 8.5), 3);
    d = SmoothMin(d, Capsule(x, y, 104, 94, 97, 78, 8.5, 7), 2);
    return d;
  };
  t.Apply([&](int x, int y, float v) {
    const double d = hand(x + 0.5, y + 0.5);
    if (d >= 1) return v;
    const double cover = dm::Clamp(1 - d, 0, 1);
    // Backlit: dark inside, a glow of light just within the edge.
    const double inside = 0.07 + 0.04 * Fbm(x / 6.0, y / 6.0, 3, 222) + 0.3 * dm::Exp(d / 2.5);
    return static_cast<float>(v * (1 - cover) + inside * cover);
  });
  // The creases at the finger joints and across the palm, faint in the shadow.
  Path creases;
  creases.Stroke({{140, 116}, {160, 122}, {182, 114}}, 1.2);
  creases.Stroke({{148, 134}, {168, 136}}, 1.2);
  t.Paint(creases, 0.03f, 0.7f);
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
  // The Earth from space, lit from the upper left: seas, land and white cloud on a globe that
  // fills most of the frame, its atmosphere a thin bright line along the lit limb.
  Tone t(0.0f);
  t.Stars(200, 241, 0.6f, 1.0f);
  PaintEarth(t, 172, 106, 88, -0.62, -0.5, 243);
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
  // A human face in profile facing right, close enough to fill the frame from the back of the
  // head to the nose: lit from the front, the light falling off round the skull, against a dark
  // ground that brightens smoothly towards the light.
  Tone t;
  t.Apply([](int x, int y, float) {
    const double dx = (x - 330) / 260.0, dy = (y - 80) / 220.0;
    return static_cast<float>(0.04 + 0.3 * dm::Exp(-(dx * dx + dy * dy) * 2.2));
  });
  Path outline;
  outline.MoveTo(60, -4)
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
  // Drawn at 1.45 times, from the crown to the chin.
  auto place = [](double x, double y) { return std::pair{(x - 64) * 1.45, (y - 28) * 1.45}; };
  const Path face = outline.Mapped(place);
  const Mask fm = Coverage(face);
  const std::vector<float> depth = DistanceToFront(fm, 60);
  t.Paint(fm, [&](int x, int y) {
    const double lit = dm::Clamp(1.0 - depth[y * W + x] / 170.0, 0, 1);
    return static_cast<float>(0.06 + 0.88 * lit * lit * lit + 0.04 * (Fbm(x / 6.0, y / 6.0, 3, 261) - 0.5));
  });
  // The eye under its brow, the nostril, the line of the lips and the ear.
  auto at = [&](double x, double y) { return place(x, y); };
  const auto [ex, ey] = at(192, 70);
  Glow(t, ex - 4, ey - 3, 14, -0.16, 0.6);
  Path eye;
  eye.Polygon(EllipsePts(ex, ey, 7, 3.2, 0.1, 24));
  t.Paint(eye, 0.08f);
  Path lid;
  lid.Stroke({{ex - 7, ey - 2}, {ex, ey - 4.5}, {ex + 6, ey - 2}}, 1.6);
  t.Paint(lid, 0.2f);
  const auto [nx, ny] = at(212, 100);
  Path nostril;
  nostril.Stroke({{nx - 6, ny}, {nx, ny + 2}}, 2);
  t.Paint(nostril, 0.3f, 0.8f);
  const auto [mx, my] = at(206, 121);
  Path lips;
  lips.Stroke({{mx - 10, my + 1}, {mx, my}}, 1.6);
  t.Paint(lips, 0.25f, 0.8f);
  const auto [ax, ay] = at(118, 92);
  Path ear;
  ear.Blob({{ax - 8, ay - 12}, {ax + 6, ay - 18}, {ax + 12, ay}, {ax + 6, ay + 20}, {ax - 6, ay + 16}});
  t.Paint(ear, 0.09f, 0.7f);
  Path curl;
  curl.Stroke({{ax - 2, ay - 10}, {ax + 6, ay - 4}, {ax + 4, ay + 10}, {ax - 2, ay + 14}}, 2.2);
  t.Paint(curl, 0.03f, 0.8f);
  return t;
}

Tone Waves() {
  // A wave breaking: its face rises from the left, lit through near the top, the lip curls
  // over a dark hollow and falls in foam, and spray blows back off the crest into a smooth
  // grey sky.
  Tone t;
  t.Apply([](int x, int y, float) {
    const double horizon = 118;
    if (y < horizon) {
      const double up = (horizon - y) / horizon;
      return static_cast<float>(0.84 - 0.3 * up * up + 0.04 * (Fbm(x / 120.0, y / 60.0, 2, 270) - 0.5));
    }
    const double down = (y - horizon) / (H - horizon);
    return static_cast<float>(0.5 - 0.25 * down + 0.1 * (Fbm(x / 16.0, y / 2.5, 3, 271) - 0.5));
  });
  // The wave: the face from the lower left up to the crest, the lip curling down to the right.
  Path body;
  body.MoveTo(-4, 204)
      .LineTo(-4, 150)
      .CurveTo(70, 132, 150, 76, 214, 54)
      .CurveTo(246, 44, 276, 52, 290, 74)
      .CurveTo(298, 88, 296, 104, 288, 112)
      .CurveTo(284, 96, 270, 86, 254, 92)
      .CurveTo(246, 118, 262, 148, 324, 160)
      .LineTo(324, 204)
      .Close();
  const Mask bm = Coverage(body);
  t.Paint(bm, [](int x, int y) {
    // Lighter where the light comes through the thin water near the crest, streaked along the
    // face's rise.
    const double through = dm::Exp(-((x - 215.0) * (x - 215.0) / 7000.0 + (y - 78.0) * (y - 78.0) / 1400.0));
    const double streak = Fbm(x / 30.0 + y / 12.0, y / 3.0 - x / 40.0, 3, 272);
    return static_cast<float>(0.1 + 0.42 * through + 0.05 * (streak - 0.5) + 0.08 * (1 - y / 200.0));
  });
  // The hollow under the lip.
  Path hollow;
  hollow.Blob({{258, 94}, {280, 96}, {290, 114}, {286, 140}, {268, 136}, {256, 114}});
  t.Paint(hollow, 0.03f, 0.9f);
  t.Blur(1);
  // Foam: broken white along the lip and tumbling down where it falls, and lines of it trailing
  // down the face.
  Path lip;
  lip.Stroke({{170, 70}, {214, 55}, {250, 48}, {278, 58}, {292, 80}, {292, 106}}, 12);
  lip.Stroke({{288, 110}, {300, 140}, {324, 160}}, 22);
  const Mask lm = Coverage(lip);
  t.Apply([&](int x, int y, float v) {
    const double foam = lm[y * W + x] * dm::Smooth(0.38, 0.55, Fbm(x / 7.0, y / 5.0, 4, 273));
    // Lines of foam trailing down the face, along its slope.
    const double along = y + (x - 150) * 0.45;
    const double trail =
        bm[y * W + x] * dm::Smooth(0.72, 0.8, Fbm(x / 50.0, along / 3.0, 3, 276)) * dm::Smooth(60, 140, x);
    return static_cast<float>(v + (0.97 - v) * std::max(foam, 0.5 * trail));
  });
  // Spray blown back off the crest: a fine mist thinning upwards and to the left, and drops.
  t.Apply([](int x, int y, float v) {
    const double dx = (x - 255.0) / 70.0, dy = (y - 42.0) / 22.0;
    const double near = dm::Exp(-(dx * dx + dy * dy));
    const double mist = near * dm::Smooth(0.3, 0.8, Fbm(x / 20.0 + y / 9.0, y / 8.0, 3, 275));
    const double drop = Hash(x, y, 277) > 0.97 - 0.1 * near ? near : 0.0;
    return static_cast<float>(v + (0.98 - v) * std::max(0.9 * mist, drop));
  });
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
