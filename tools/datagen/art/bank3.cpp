// Bank3: ordinary places under surveillance, in 0-14, and the mask (block 25) of a large
// alien head that lifts them to 50-64; the head shows only when the flicker scene raises the
// red of 50-64. Its eyes are left out of the mask, so they stay dark holes.
#include <cstdio>

#include "art/kit.h"
#include "palettes.h"

namespace datagen::art {

namespace {

// Produces two kinds of recipe. Block 25 yields a picture of 0 and 255 only, made by cutting two
// eyes out of the head outline when its render callback runs. The other blocks paint a place as
// tones, then all pass through the same camera treatment in Bank3Picture: grain, line darkening,
// vignette and corner marks. The timestamp takes a separate path, as a fixed palette index held
// beside the tones until ToneRecipe receives both.
Path HeadOutline() {
  Path head;
  head.Blob({{160, 4},
             {214, 14},
             {246, 46},
             {250, 88},
             {230, 130},
             {196, 170},
             {160, 194},
             {124, 170},
             {90, 130},
             {70, 88},
             {74, 46},
             {106, 14}});
  return head;
}

Picture HeadMask() {
  Picture p;
  p.palette = BankPalette();
  const Mask head = Coverage(HeadOutline());
  // Both eyes gather in one mask by maximum, so the second does not erase the first.
  Mask eyes(W * H, 0.0f);
  for (int side : {-1, 1}) {
    Path e;
    // The sign of side mirrors both position and tilt, giving centres at x = 122 and 198.
    e.Polygon(EllipsePts(160 + side * 38, 100, 30, 13, side * 0.45, 40));
    const Mask m = Coverage(e);
    for (int i = 0; i < W * H; ++i) eyes[i] = std::max(eyes[i], m[i]);
  }
  // Soft coverage is cut at one half so that a pixel is exactly 0 or 255; the merge rule for this
  // block compares with 255, and in-between values would not match.
  for (int i = 0; i < W * H; ++i) p.pixels[i] = head[i] >= 0.5f && eyes[i] < 0.5f ? 255 : 0;
  return p;
}

// A surveillance camera's timestamp, burnt in at the bottom left.
void Stamp(Fixed& f, int cam, const char* time) {
  // A stamp such as "CAM 01  23:41:07" takes 16 characters; snprintf would cut a longer one to
  // fit.
  char text[40];
  std::snprintf(text, sizeof text, "CAM %02d  %s", cam, time);
  Path p;
  p.Text(text, kMono, 9, 8, 192);
  SetFixed(f, Coverage(p), 13, 0.45f);
}

// Alternate lines darker, as a camera's interlaced picture shows them.
void Scanlines(Tone& t, float odd_gain = 0.93f) {
  // Odd rows are scaled and even rows pass unchanged, so black stays black.
  t.Apply([odd_gain](int, int y, float v) { return y & 1 ? v * odd_gain : v; });
}

Tone Street() {
  Tone t;
  Gradient(t, 0.3, 0.1, 0, 110);
  for (int k = 0; k < 6; ++k) {
    Path b;
    // Heights come from arithmetic, not the generator: k = 1 gives 77 and k = 2 gives 64.
    // Buildings 52 wide at steps of 56 leave gaps of 4, and their extra 4 pixels at the foot
    // vanish under the road.
    const double x = k * 56 - 10, h = 40 + (k * 37 % 50);
    b.Rect(x, 110 - h, 52, h + 4);
    t.Paint(b, 0.06f);
    // Six window slots form three columns and two rows, of which a fixed pattern is lit. In
    // building 0 these are w = 0 and w = 5, the latter in the last column of the second row.
    for (int w = 0; w < 6; ++w)
      if ((k * 7 + w * 3) % 5 == 0) {
        Path win;
        win.Rect(x + 6 + (w % 3) * 15, 110 - h + 8 + (w / 3) * 14, 7, 8);
        t.Paint(win, 0.75f);
      }
  }
  Path road;
  road.Rect(-4, 110, 330, 96);
  t.Paint(Coverage(road),
          [](int x, int y) { return static_cast<float>(0.12 + 0.06 * Fbm(x / 20.0, y / 4.0, 4, 301)); });
  // Lamps follow the road, which would otherwise cover their reflections at y = 150.
  for (double x : {40.0, 150.0, 260.0}) {
    Path pole;
    pole.Rect(x, 40, 3, 74);
    t.Paint(pole, 0.03f);
    Glow(t, x + 8, 42, 14, 0.5);
    Glow(t, x + 8, 150, 10, 0.35, 3.0);  // reflection on the wet road
  }
  Scanlines(t);
  return t;
}

Tone FarmHouse() {
  Tone t;
  Gradient(t, 0.45, 0.7, 0, 140);
  t.Paint(Ridge(150, 6, 80, 311), 0.08f);
  Path house;
  // House and barn both stand on y = 150, the level passed to the ridge behind them.
  house.Polygon({{110, 150}, {110, 100}, {160, 66}, {210, 100}, {210, 150}});
  t.Paint(house, 0.04f);
  Path barn;
  barn.Polygon({{222, 150}, {222, 112}, {250, 92}, {278, 112}, {278, 150}});
  t.Paint(barn, 0.06f);
  Path win;
  win.Rect(130, 112, 14, 14);
  t.Paint(win, 0.9f);
  return t;
}

Tone Fence() {
  Tone t;
  Gradient(t, 0.2, 0.45, 0, H);
  Glow(t, 250, 30, 40, 0.6);
  t.Paint(Ridge(130, 4, 60, 321), 0.12f);
  // Chain link: two families of diagonal wires.
  t.Apply([](int x, int y, float v) {
    const int a = (x + y) % 12, b = (x - y + 600) % 12;
    return (a == 0 || b == 0) ? v * 0.35f + 0.02f : v;
  });
  Path post;
  post.Rect(60, 0, 6, 200);
  t.Paint(post, 0.05f);
  Path post2;
  post2.Rect(230, 0, 6, 200);
  t.Paint(post2, 0.05f);
  // The sign, its word centred with a margin all round.
  const double ww = TextWidth("RESTRICTED", kCondBold, 15);
  Path sign;
  sign.Rect(158 - ww / 2 - 8, 80, ww + 16, 40);
  t.Paint(sign, 0.85f);
  Path word;
  word.Text("RESTRICTED", kCondBold, 15, 158 - ww / 2, 106);
  t.Paint(word, 0.05f);
  return t;
}

Tone Runway() {
  Tone t;
  Gradient(t, 0.35, 0.15, 0, 100);
  for (int y = 100; y < H; ++y)
    for (int x = 0; x < W; ++x) t.at(x, y) = static_cast<float>(0.1 + 0.05 * Fbm(x / 12.0, y / 3.0, 3, 331));
  for (int side : {-1, 1})
    for (int k = 0; k < 14; ++k) {
      // Squaring f gives perspective: lamps crowd together at the horizon and spread towards the
      // viewer. k = 0 lies at y = 100, 6 from the centre line with radius 1.5; k = 13 lies at y =
      // 200, 176 out with radius 6.5.
      const double f = k / 13.0;
      const double y = 100 + 100 * f * f, x = 160 + side * (6 + 170 * f * f);
      Glow(t, x, y, 1.5 + 5 * f * f, 0.8);
    }
  Path hangar;
  hangar.MoveTo(200, 100).CurveTo(210, 70, 290, 70, 300, 100).Close();
  t.Paint(hangar, 0.04f);
  return t;
}

Tone ForestEdge() {
  // Across a mown clearing to the edge of a wood: a moonlit sky over a ragged line of firs and
  // round crowns, a few trunks and the dark between them at its foot, mist lying along it, and
  // the clearing's grass catching a lamp from the left.
  Tone t;
  Gradient(t, 0.34, 0.62, 0, 100);
  Texture(t, 50, 0.05, 341);
  Glow(t, 230, 30, 60, 0.12);
  t.Stars(40, 342, 0.7f, 0.85f, [](int, int y) { return y < 50; });
  constexpr double foot = 118;
  // A farther, paler line of trees behind the near one.
  t.Paint(Under(TreeTops(foot - 10, 14, 30, 343)), 0.3f);
  const std::vector<double> tops = TreeTops(foot, 34, 78, 344);
  t.Paint(Coverage(Under(tops)), [](int x, int y) {
    return static_cast<float>(0.06 + 0.07 * Fbm(x / 5.0, y / 5.0, 3, 345) + 0.04 * dm::Smooth(foot - 20, foot, y));
  });
  // Trunks under the canopy, lighter than the dark of the wood behind them.
  Rng r(346);
  for (int k = 0; k < 14; ++k) {
    const double x = r.Range(0, 320), w = r.Range(2, 5), y0 = foot - r.Range(12, 26);
    Path trunk;
    trunk.Polygon({{x, y0}, {x + w, y0}, {x + w * 1.3, foot + 2}, {x - w * 0.3, foot + 2}});
    t.Paint(trunk, static_cast<float>(r.Range(0.16, 0.24)));
  }
  // The clearing: grass in rows receding to the trees, lit from the lower left.
  t.Apply([](int x, int y, float v) {
    if (y < foot + 1) return v;
    const double near = (y - foot) / (H - foot);
    const double grass = Fbm(x / (3 + 6 * near), y / (1.5 + 3 * near), 3, 347);
    const double lamp = 0.25 * dm::Exp(-((x - 40.0) * (x - 40.0) + (y - 210.0) * (y - 210.0)) / 9000.0);
    return static_cast<float>(0.3 + 0.22 * near + 0.12 * (grass - 0.5) + lamp);
  });
  // Mist along the foot of the trees.
  t.Apply([](int x, int y, float v) {
    const double fog = dm::Exp(-((y - foot) * (y - foot)) / 90.0) * (0.4 + 0.6 * Fbm(x / 40.0, y / 8.0, 3, 348));
    return static_cast<float>(v + (0.7 - v) * 0.55 * fog);
  });
  return t;
}

Tone Motel() {
  Tone t;
  Gradient(t, 0.15, 0.25, 0, H);
  Texture(t, 30, 0.04, 351);
  Path pole;
  pole.Rect(196, 80, 8, 124);
  t.Paint(pole, 0.03f);
  Path board;
  board.Rect(120, 24, 160, 60);
  t.Paint(board, 0.1f);
  // The glow goes on before the lettering, so it cannot alter the tone of the letters.
  Glow(t, 200, 54, 70, 0.25, 0.6);
  Path word;
  word.Text("MOTEL", kCondBold, 38, 142, 72);
  t.Paint(word, 1.0f);
  Path vac;
  vac.Text("VACANCY", kCondBold, 13, 160, 104);
  t.Paint(vac, 0.7f);
  Path arrow;
  arrow.Polygon({{90, 120}, {150, 120}, {150, 110}, {176, 128}, {150, 146}, {150, 136}, {90, 136}});
  t.Paint(arrow, 0.6f);
  Path cabins;
  cabins.Rect(-4, 150, 330, 56);
  t.Paint(cabins, 0.08f);
  for (int k = 0; k < 6; ++k) {
    Path door;
    door.Rect(14 + k * 52, 162, 16, 30);
    // One door, the fifth at x = 222, is lit.
    t.Paint(door, k == 4 ? 0.7f : 0.18f);
  }
  Scanlines(t);
  return t;
}

Tone Crowd() {
  Tone t;
  Gradient(t, 0.5, 0.2, 0, H);
  Rng r(361);
  for (int row = 0; row < 7; ++row) {
    // Rows run from back to front, growing from scale 0.6 at y = 40 to 1.56 at y = 196, so nearer
    // people cover those behind.
    const double y = 40 + row * 26, s = 0.6 + row * 0.16;
    for (int k = 0; k < 14; ++k) {
      const double x = r.Range(-10, 330);
      Path body;
      body.Ellipse(x, y + 22 * s, 20 * s, 16 * s);
      Path head;
      head.Ellipse(x, y, 9 * s, 11 * s);
      const float v = static_cast<float>(0.05 + 0.08 * r.Uniform());
      t.Paint(body, v);
      t.Paint(head, v + 0.12f);
    }
  }
  Glow(t, 160, -30, 120, 0.25);
  Scanlines(t);
  return t;
}

Tone RadarRoom() {
  Tone t(0.05f);
  Texture(t, 20, 0.03, 371);
  const double cx = 180, cy = 92, r = 64;
  Path scope;
  scope.Ellipse(cx, cy, r, r);
  t.Paint(Coverage(scope), [&](int x, int y) {
    const double a = dm::Atan2(y - cy, x - cx);
    // Measures the angle behind the beam, whose bright edge points to the upper right at -0.8
    // radians. Negative results wrap by a full turn; the trail then fades to nothing over 2
    // radians.
    double sweep = a + 0.8;
    while (sweep < 0) sweep += 2 * dm::kPi;
    const double trail = sweep < 2.0 ? (1 - sweep / 2.0) : 0;
    const double rr = dm::Sqrt((x - cx) * (x - cx) + (y - cy) * (y - cy));
    // Truncating the distance makes rings one pixel wide at every 16 pixels, plus a dot at the
    // centre.
    const double ring = (static_cast<int>(rr) % 16 == 0) ? 0.25 : 0;
    return static_cast<float>(0.12 + 0.6 * trail * trail + ring);
  });
  for (auto [x, y] : {std::pair{200.0, 70.0}, {150.0, 110.0}, {214.0, 120.0}}) {
    Path blip;
    blip.Ellipse(x, y, 2.5, 2.5);
    t.Paint(blip, 1.0f);
  }
  Path desk;
  desk.Rect(-4, 160, 330, 46);
  t.Paint(desk, 0.15f);
  // The operator's silhouette against the glow.
  Path op;
  op.Blob({{40, 204}, {44, 130}, {60, 116}, {86, 116}, {100, 130}, {106, 204}});
  t.Paint(op, 0.02f);
  Path head;
  head.Ellipse(72, 100, 14, 17);
  t.Paint(head, 0.02f);
  return t;
}

}  // namespace

// Expects blocks 25 to 33: the eight times are indexed by block - 26, so a new place needs a new
// time as well as a new case.
PictureRecipe Bank3Picture(int block) {
  if (block == 25) {
    PictureRecipe s;
    s.render = [](double) { return HeadMask(); };
    s.merge = KeepEqual(255);
    return s;
  }
  static const char* const kTimes[] = {"23:41:07", "02:14:37", "03:02:55", "01:17:20",
                                       "04:48:12", "00:33:41", "21:09:58", "03:33:03"};
  Tone t;
  switch (block - 26) {
    case 0:
      t = Street();
      break;
    case 1:
      t = FarmHouse();
      break;
    case 2:
      t = Fence();
      break;
    case 3:
      t = Runway();
      break;
    case 4:
      t = ForestEdge();
      break;
    case 5:
      t = Motel();
      break;
    case 6:
      t = Crowd();
      break;
    default:
      t = RadarRoom();
      break;
  }
  // The camera's own look over every place: sensor noise, darker alternate lines, fall-off
  // towards the corners and the viewfinder's corner marks.
  Texture(t, 2.0, 0.06, static_cast<std::uint32_t>(block * 43), 2);
  // Street, Motel and Crowd have already darkened their odd rows by 0.93, so there the two passes
  // together come to about 0.82.
  Scanlines(t, 0.88f);
  Vignette(t, 0.3);
  Path marks;
  for (int sx : {0, 1})
    for (int sy : {0, 1}) {
      // Each mark is an L whose arms point inwards. The lower pair sits at y = 150, clear of the
      // stamp at the bottom.
      const double x = sx ? 306 : 14, y = sy ? 150 : 14, dx = sx ? -14 : 14, dy = sy ? -14 : 14;
      marks.Stroke({{x, y + dy}, {x, y}, {x + dx, y}}, 1.6);
    }
  t.Paint(marks, 0.8f, 0.8f);
  Fixed f = NoFixed();
  Stamp(f, block - 25, kTimes[block - 26]);
  Quantiser q{Indices(0, 14), 1.0, 1.3, static_cast<std::uint32_t>(block * 41)};
  return ToneRecipe(std::move(t), q, BankPalette(), std::move(f));
}

}  // namespace datagen::art
