// Bank4, silhouettes: only their darks (0-5) survive, turned into noise under "there is
// something / out there", so each is a strong dark shape over a lighter ground (6-14).
#include "art/kit.h"
#include "palettes.h"

namespace datagen::art {

namespace {

// Builds ten still pictures, each by a function that lays a pale textured ground and then paints
// shapes over it in order, a later one covering an earlier. Bank4Picture picks the function by
// block number and hands its tone to ToneRecipe with a quantiser and a merge rule. Seeds for noise
// and placement are fixed, so the order of steps and random draws is part of the picture. Shapes
// that stand on the bottom edge run on to y = 204, past the last row at 199, to leave no gap.
constexpr float kInk = 0.04f;

// Gradient overwrites each pixel, so it has to come before Texture, which adds to what is there.
// The result runs from about 0.62 to 0.95, give or take 0.06, far above kInk.
Tone Ground(std::uint32_t seed) {
  Tone t;
  Gradient(t, 0.62, 0.95, 0, H);
  Texture(t, 40, 0.06, seed);
  return t;
}

Tone AlienFigure() {
  Tone t = Ground(401);
  Path head;
  head.Blob({{160, 24}, {186, 34}, {190, 58}, {172, 82}, {160, 88}, {148, 82}, {130, 58}, {134, 34}});
  t.Paint(head, kInk);
  Path body;
  body.Blob({{148, 90}, {172, 90}, {180, 140}, {174, 204}, {146, 204}, {140, 140}});
  t.Paint(body, kInk);
  for (int side : {-1, 1}) {
    Path arm;
    arm.Stroke({{160 + side * 14.0, 100}, {160 + side * 30.0, 140}, {160 + side * 34.0, 180}}, 6);
    t.Paint(arm, kInk);
  }
  return t;
}

Tone Saucer() {
  Tone t = Ground(402);
  Path disc;
  // The tilt is in radians and y grows downwards, so -0.08 lifts the right end by about 110 * 0.08
  // = 9 pixels. The dome takes the same angle to sit straight on the disc.
  disc.Polygon(EllipsePts(160, 90, 110, 24, -0.08));
  t.Paint(disc, kInk);
  Path dome;
  dome.Polygon(EllipsePts(162, 72, 42, 24, -0.08));
  t.Paint(dome, kInk);
  return t;
}

Tone Pointing() {
  Tone t = Ground(403);
  Path body;
  body.Blob({{100, 204}, {104, 120}, {118, 100}, {150, 100}, {160, 120}, {162, 204}});
  t.Paint(body, kInk);
  Path head;
  head.Ellipse(132, 80, 17, 20);
  t.Paint(head, kInk);
  Path arm;
  arm.Stroke({{150, 110}, {196, 62}, {232, 20}}, 14);
  t.Paint(arm, kInk);
  return t;
}

Tone RadioMast() {
  Tone t = Ground(404);
  Path mast;
  mast.Polygon({{146, 204}, {158, 10}, {162, 10}, {174, 204}});
  t.Paint(mast, kInk);
  for (int k = 0; k < 6; ++k) {
    Path arm;
    const double y = 30 + k * 28;
    // The arms shorten towards the ground: 120 to 200 at y = 30, but 130 to 190 at y = 170.
    arm.Stroke({{120.0 + k * 2, y}, {200.0 - k * 2, y}}, 4);
    t.Paint(arm, kInk);
  }
  Path guys;
  guys.Stroke({{160, 20}, {20, 204}}, 2);
  guys.Stroke({{160, 20}, {300, 204}}, 2);
  t.Paint(guys, kInk);
  t.Paint(Ridge(186, 4, 60, 405), kInk);
  return t;
}

Tone BeamOverTrees() {
  // A dark craft hangs above a wood and shines a cone of light down into it: the beam widens
  // from the craft's underside to the trees, where the ragged line of firs and crowns stands
  // black against it.
  Tone t = Ground(406);
  const double cx = 176, cy = 34;
  // The tone is mixed towards 1, by 85% on the axis and not at all at the beam's edge. At y = 134
  // half is 16 + 100 * 0.42 = 58, and a tone of 0.7 on the axis becomes 0.955. This comes before
  // the craft and trees, which it would otherwise lighten.
  t.Apply([&](int x, int y, float v) {
    if (y < cy) return v;
    const double half = 16 + (y - cy) * 0.42;
    const double across = dm::Clamp(1 - (x - cx) * (x - cx) / (half * half), 0, 1);
    return static_cast<float>(v + (1.0 - v) * across * 0.85);
  });
  Glow(t, cx, cy + 4, 40, 0.15, 0.4);
  Path craft;
  craft.Polygon(EllipsePts(cx, cy, 58, 9));
  craft.Polygon(EllipsePts(cx, cy - 8, 22, 9));
  t.Paint(craft, kInk);
  t.Paint(Under(TreeTops(150, 30, 72, 407)), kInk);
  return t;
}

Tone ChildAndHand() {
  Tone t = Ground(409);
  Path child;
  child.Blob({{100, 204}, {102, 150}, {112, 138}, {132, 138}, {140, 150}, {142, 204}});
  t.Paint(child, kInk);
  Path head;
  head.Ellipse(121, 122, 14, 16);
  t.Paint(head, kInk);
  Path arm;
  arm.Stroke({{136, 146}, {160, 120}}, 7);
  t.Paint(arm, kInk);
  // The tall thin being beside the child: long arm and fingers reaching down.
  Path being;
  being.Blob({{196, 204}, {200, 80}, {212, 60}, {226, 80}, {232, 204}});
  t.Paint(being, kInk);
  Path bhead;
  bhead.Ellipse(212, 40, 16, 22);
  t.Paint(bhead, kInk);
  Path barm;
  barm.Stroke({{204, 78}, {184, 104}, {164, 118}}, 5);
  t.Paint(barm, kInk);
  for (int k = 0; k < 3; ++k) {
    Path f;
    // The fingertips fan out from (150, 112) to (146, 124), across the end of the child's arm.
    f.Stroke({{164, 118}, {150.0 - k * 2, 112.0 + k * 6}}, 2.2);
    t.Paint(f, kInk);
  }
  return t;
}

Tone DarkEye() {
  Tone t = Ground(410);
  Path eye;
  eye.MoveTo(20, 100).CurveTo(90, 10, 230, 10, 300, 100).CurveTo(230, 190, 90, 190, 20, 100).Close();
  t.Paint(eye, 0.45f);
  Path iris;
  iris.Ellipse(160, 100, 56, 56);
  t.Paint(iris, kInk);
  Path hl;
  hl.Ellipse(140, 80, 10, 8);
  t.Paint(hl, 0.9f);
  return t;
}

Tone HandPrint() {
  Tone t = Ground(411);
  Path palm;
  palm.Blob({{120, 190}, {112, 120}, {130, 100}, {190, 100}, {206, 122}, {198, 190}});
  t.Paint(palm, kInk);
  const double fx[] = {124, 148, 172, 194};
  const double top[] = {44, 24, 30, 52};
  for (int k = 0; k < 4; ++k) {
    Path f;
    f.Stroke({{fx[k], 108}, {fx[k] + (k - 1.5) * 3, top[k]}}, 17);
    t.Paint(f, kInk);
  }
  Path thumb;
  thumb.Stroke({{118, 150}, {84, 120}, {72, 100}}, 18);
  t.Paint(thumb, kInk);
  return t;
}

Tone CropGlyph() {
  Tone t = Ground(412);
  Path ring;
  ring.Ellipse(160, 100, 80, 80);
  Path in;
  in.Ellipse(160, 100, 66, 66);
  t.Paint(ring, kInk);
  // Painting light over ink leaves a ring 14 pixels wide. The triangle's corners lie about 60 from
  // the centre, inside the radius of 66, so it stays clear of the ring.
  t.Paint(in, 0.8f);
  Path tri;
  tri.Polygon({{160, 40}, {212, 130}, {108, 130}});
  t.Paint(tri, kInk);
  Path hole;
  hole.Ellipse(160, 104, 20, 20);
  t.Paint(hole, 0.8f);
  Path stem;
  stem.Stroke({{160, 180}, {160, 204}}, 10);
  t.Paint(stem, kInk);
  return t;
}

Tone Skyline() {
  Tone t = Ground(413);
  Rng r(414);
  double x = -4;
  while (x < 324) {
    const double w = r.Range(14, 34), h = r.Range(40, 120);
    Path b;
    b.Rect(x, 200 - h, w, h + 4);
    t.Paint(b, kInk);
    if (r.Uniform() < 0.2) {
      Path antenna;
      antenna.Rect(x + w / 2, 200 - h - 24, 2, 26);
      t.Paint(antenna, kInk);
    }
    // One pixel of overlap keeps a light slit from showing between neighbours.
    x += w - 1;
  }
  return t;
}

}  // namespace

// Blocks 34 to 42 have a case of their own; any other number, 43 included, gets the skyline.
PictureRecipe Bank4Picture(int block) {
  Tone t;
  switch (block - 34) {
    case 0:
      t = AlienFigure();
      break;
    case 1:
      t = Saucer();
      break;
    case 2:
      t = Pointing();
      break;
    case 3:
      t = RadioMast();
      break;
    case 4:
      t = BeamOverTrees();
      break;
    case 5:
      t = ChildAndHand();
      break;
    case 6:
      t = DarkEye();
      break;
    case 7:
      t = HandPrint();
      break;
    case 8:
      t = CropGlyph();
      break;
    default:
      t = Skyline();
      break;
  }
  Quantiser q{Indices(0, 14), 1.0, 1.2, static_cast<std::uint32_t>(block * 43)};
  return ToneRecipe(std::move(t), q, BankPalette(), {}, KeepBelow(6));
}

}  // namespace datagen::art
