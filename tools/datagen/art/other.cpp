// The pictures of the later scenes (blocks 51-70): each laid out for what its scene does
// with it (zero backgrounds for noise, palette ranges that rotate or fade, the frame sheet's
// parts where the copy table takes them, captions in 220-245 for the zooms).
#include <algorithm>

#include "art/kit.h"
#include "formats/frame_sheet.h"
#include "palettes.h"

namespace datagen::art {

namespace {

Palette WithCaptions() {
  Palette p{};
  CaptionColours(p);
  return p;
}

// 51, raw: a prophet on a rock beneath a whirlwind of cloud and fire. The sky is exactly 0
// (the scene fills it with noise in 27-126; 32-127 is a smooth cyclic gradient that rotates); the
// picture itself is drawn in 1-26.
PictureRecipe Scripture() {
  Tone t(0.0f);
  Mask drawn(W * H, 0.0f);
  // The whirlwind: a wheel of storm cloud seen from below, its arms winding in to an eye,
  // from which a twisting funnel of cloud and fire comes down towards the rock.
  const double eye_x = 214, eye_y = 12;
  auto funnel_centre = [](double y) { return 206 + 10 * dm::Sin(y * 0.07 + 0.5) + 0.12 * (82 - y); };
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) {
      const int i = y * W + x;
      double v = -1;
      // The cloud wheel: an ellipse in perspective, spiral arms by angle and log radius.
      const double dx = x - eye_x, dy = (y - eye_y) / 0.25;
      const double rho = dm::Sqrt(dx * dx + dy * dy);
      const double ragged = Fbm(x / 22.0, y / 10.0, 4, 516);
      if (rho < 30 + 130 * ragged) {
        const double theta = dm::Atan2(dy, dx);
        const double arms = 0.5 + 0.5 * dm::Sin(2 * theta + 3.2 * dm::Sqrt(rho / 8 + 1) + 3 * (ragged - 0.5));
        const double edge = dm::Smooth(30 + 130 * ragged, 15 + 80 * ragged, rho);
        const double fire = dm::Exp(-rho * rho / 900);
        v = (0.14 + 0.5 * arms * edge + 0.12 * Fbm(x / 6.0, y / 4.0, 3, 517)) * (0.7 + 0.3 * edge) + 0.6 * fire;
      }
      // The funnel: narrow at the bottom, its sides bowed, banded by the spiral of its turning.
      if (y > eye_y && y < 82) {
        const double depth = (82 - y) / 70.0;  // 0 at the tip, 1 at the cloud
        const double half = 4 + 44 * depth * depth + 8 * depth;
        const double across = (x - funnel_centre(y)) / half;
        const double tear = 0.85 + 0.3 * (Fbm(x / 5.0, y / 5.0, 3, 512) - 0.5);
        if (std::abs(across) < tear) {
          const double band = 0.5 + 0.5 * dm::Sin(across * 2.4 + y * 0.32 + 2 * Fbm(x / 9.0, y / 7.0, 3, 511));
          const double core = dm::Exp(-across * across * 3.5);
          const double w = 0.2 + 0.35 * band + 0.55 * core * (0.6 + 0.4 * band) * (1 - 0.5 * depth);
          v = std::max(v, w);
        }
      }
      // Sparks thrown out from the tip.
      if (v < 0 && y > 40 && y < 110 && Hash(x, y, 518) > 0.9985) v = 0.9;
      if (v < 0) continue;
      t.at(x, y) = static_cast<float>(v);
      drawn[i] = 1;
    }
  // The rock and the prophet, dark against the fire, arms raised.
  Path rock;
  rock.MoveTo(90, 204).CurveTo(110, 170, 150, 150, 200, 146).CurveTo(250, 144, 290, 170, 310, 204).Close();
  Path man;
  man.Blob({{196, 148}, {198, 112}, {203, 104}, {212, 104}, {217, 112}, {220, 148}});
  Path head;
  head.Ellipse(208, 96, 5, 6);
  Path arms;
  arms.Stroke({{201, 110}, {188, 92}, {182, 74}}, 3.5);
  arms.Stroke({{215, 110}, {228, 92}, {234, 74}}, 3.5);
  Path robe;
  robe.Polygon({{194, 148}, {200, 120}, {216, 120}, {224, 148}});
  for (const Path* p : {&rock, &man, &head, &arms, &robe}) {
    const Mask m = Coverage(*p);
    for (int i = 0; i < W * H; ++i)
      if (m[i] > 0.5f) {
        t.data()[i] = p == &rock ? static_cast<float>(0.05 + 0.15 * Hash(i % W, i / W, 513) +
                                                      0.25 * Fbm((i % W) / 12.0, (i / W) / 6.0, 4, 514))
                                 : 0.02f;
        drawn[i] = 1;
      }
  }
  Glow(t, 208, 100, 10, 0.25);  // the light about his head
  Fixed f = NoFixed();
  for (int i = 0; i < W * H; ++i)
    if (drawn[i] <= 0) f[i] = 0;
  Palette p = WithCaptions();
  Ramp(p, 1, 26, {{2, 1, 1}, {10, 5, 4}, {26, 12, 6}, {48, 24, 6}, {62, 46, 18}, {63, 62, 44}});
  // Noise takes 27-126 and 32-127 rotates: the rotating part is one smooth loop from deep
  // night through violet to ember; 27-31, which never turn, lead into its start.
  Ramp(p, 32, 127, {{2, 2, 8}, {6, 4, 18}, {14, 6, 22}, {22, 8, 12}, {30, 12, 4}, {16, 6, 10}, {6, 3, 14}, {2, 2, 8}});
  Ramp(p, 27, 32, {{4, 3, 12}, {2, 2, 8}});
  Quantiser q{Indices(1, 26), 1.0, 1.0, 515};
  return ToneRecipe(std::move(t), q, p, std::move(f));
}

// 52 and 56: palettes only (the picture under them is never shown).
PictureRecipe PaletteOnly(const Palette& pal) {
  PictureRecipe s;
  s.render = [pal](double) {
    Picture p;
    p.palette = pal;
    return p;
  };
  return s;
}

Palette Plasma() {
  Palette p{};
  // Cells grow through 0-60: black, deep blue, cyan, white; the collapse runs down from 249.
  Ramp(p, 0, 60, {{0, 0, 0}, {0, 2, 16}, {0, 10, 36}, {0, 34, 50}, {24, 56, 60}, {63, 63, 63}});
  Ramp(p, 60, 249, {{63, 63, 63}, {40, 58, 63}, {10, 40, 58}, {14, 16, 46}, {24, 6, 36}, {10, 2, 18}, {0, 0, 2}});
  return p;
}

Palette Fire() {
  Palette p{};
  Ramp(p, 0, 49, {{0, 0, 0}, {16, 0, 0}, {36, 4, 0}, {56, 20, 0}, {63, 44, 6}, {63, 63, 40}, {63, 63, 63}});
  Ramp(p, 49, 249, {{63, 63, 63}, {40, 8, 0}, {24, 2, 0}, {12, 0, 0}, {4, 0, 0}});
  return p;
}

// 53: the overlay that seeps into Bank2: an alien face in 1-13 on transparent 14. Its own
// palette (1-14) is what the later colour cycling shows: a cold green glow.
PictureRecipe Overlay() {
  Tone t(1.0f);
  Fixed f = NoFixed();
  Path head;
  head.Blob({{160, 10},
             {210, 22},
             {232, 66},
             {214, 120},
             {182, 170},
             {160, 186},
             {138, 170},
             {106, 120},
             {88, 66},
             {110, 22}});
  const Mask hm = Coverage(head);
  t.Paint(hm, [](int x, int y) {
    const double dx = (x - 150) / 90.0, dy = (y - 60) / 120.0;
    return static_cast<float>(0.85 - 0.6 * (dx * dx + dy * dy));
  });
  for (int side : {-1, 1}) {
    Path e;
    e.Polygon(EllipsePts(160 + side * 34, 96, 28, 12, side * 0.45, 40));
    t.Paint(e, 0.0f);
  }
  Path mouth;
  mouth.Stroke({{150, 150}, {170, 150}}, 2);
  t.Paint(mouth, 0.15f);
  for (int i = 0; i < W * H; ++i)
    if (hm[i] < 0.5f) f[i] = 14;
  Palette p = WithCaptions();
  Ramp(p, 1, 13, {{0, 4, 2}, {4, 16, 8}, {12, 34, 18}, {30, 54, 36}, {52, 63, 54}});
  p[14] = {0, 0, 0};
  Quantiser q{Indices(1, 13), 1.0, 0.9, 531};
  return ToneRecipe(std::move(t), q, p, std::move(f), KeepEqual(14));
}

// 54: a face in profile on the left half, facing the column of letters on the right; its eye
// is entry 255, which the scene pulses in dark red.
PictureRecipe LettersFace() {
  Tone t(0.04f);
  Texture(t, 30, 0.03, 541);
  Path face;
  face.MoveTo(-4, -4)
      .LineTo(96, -4)
      .CurveTo(124, 12, 138, 42, 136, 66)
      .LineTo(150, 94)
      .CurveTo(152, 100, 146, 104, 138, 106)
      .CurveTo(142, 114, 140, 120, 134, 124)
      .CurveTo(138, 130, 136, 138, 130, 142)
      .CurveTo(132, 158, 120, 168, 100, 170)
      .CurveTo(86, 190, 80, 204, 80, 204)
      .LineTo(-4, 204)
      .Close();
  // Lit from the right, where the letters are: the light falls off round the skull, with
  // skin texture and a rim along the profile.
  // The tone follows the distance from the profile, so its steps run parallel to it and model
  // the head's roundness.
  const Mask fm = Coverage(face);
  const std::vector<float> depth = DistanceToFront(fm);
  t.Paint(fm, [&](int x, int y) {
    const double lit = dm::Clamp(1.0 - depth[y * W + x] / 60.0, 0, 1);
    return static_cast<float>(0.05 + 0.9 * lit * lit + 0.03 * (Fbm(x / 5.0, y / 5.0, 4, 542) - 0.5));
  });
  Tone blurred = t;
  blurred.Blur(2);
  for (int y = 0; y < H; ++y)
    for (int x = 1; x < W - 1; ++x) {
      const int i = y * W + x;
      // Rim: inside the face, just left of its right edge.
      if (fm[i] > 0.5f && (fm[i + 1] < 0.5f || (x + 3 < W && fm[i + 3] < 0.5f)))
        t.data()[i] = std::min(1.0f, blurred.data()[i] + 0.15f);
    }
  // The ear, a shadowed curl near the back of the jaw, and a soft shadow under the brow.
  Path ear;
  ear.Blob({{58, 78}, {70, 70}, {78, 84}, {74, 104}, {64, 112}, {56, 100}});
  t.Paint(ear, 0.07f, 0.8f);
  Path curl;
  curl.Stroke({{64, 80}, {71, 86}, {69, 100}, {62, 106}}, 2);
  t.Paint(curl, 0.02f, 0.9f);
  Glow(t, 118, 62, 10, -0.12, 0.6);
  Fixed f = NoFixed();
  Path eye;
  eye.Polygon(EllipsePts(116, 70, 7, 3.2, 0.1, 24));
  SetFixed(f, Coverage(eye), 255, 0.4f);
  Palette p = WithCaptions();
  Ramp(p, 0, 30, {{0, 0, 0}, {4, 5, 9}, {14, 16, 24}, {36, 36, 42}, {60, 58, 56}});
  p[255] = {35, 0, 0};
  Quantiser q{Indices(0, 30), 0.8, 0.6, 543};
  return ToneRecipe(std::move(t), q, p, std::move(f), KeepEqual(255));
}

// 57: the Moon large and bright in 15-60; space and the Moon's shadowed side in 0-14, which
// the scene fades in.
PictureRecipe MoonA() {
  Tone t(0.0f);
  t.Stars(260, 571, 0.2f, 0.33f);
  Path moon;
  moon.Ellipse(196, 104, 104, 104);
  const Mask mm = Coverage(moon);
  t.Paint(mm, [](int x, int y) {
    const double dx = (x - 196) / 104.0, dy = (y - 104) / 104.0;
    const double z = dm::Sqrt(dm::Clamp(1 - dx * dx - dy * dy, 0, 1));
    const double lit = dm::Clamp(-0.75 * dx - 0.3 * dy + 0.55 * z, 0, 1);
    const double maria = dm::Smooth(0.45, 0.7, Fbm(x / 40.0, y / 40.0, 4, 572)) * 0.25;
    const double craters = 0.1 * (Fbm(x / 5.0, y / 5.0, 3, 573) - 0.5);
    return static_cast<float>(lit * (0.95 - maria + craters));
  });
  Palette p = WithCaptions();
  Ramp(p, 0, 14, {{0, 0, 0}, {2, 3, 6}, {6, 8, 14}, {12, 14, 20}});
  Ramp(p, 15, 60, {{16, 16, 20}, {34, 34, 36}, {52, 51, 48}, {63, 62, 58}});
  Quantiser q{Indices(0, 60), 1.0, 1.6, 574};
  return ToneRecipe(std::move(t), q, p);
}

// 58, raw: a lunar lander on the surface; the black sky is exactly 0 and fills with
// shimmering stars (27-126, black with a few bright twinkles; 32-127 rotates).
PictureRecipe MoonB() {
  Tone t(0.0f);
  Mask drawn(W * H, 0.0f);
  const Mask ground = Coverage(Ridge(142, 5, 90, 581, 204));
  t.Paint(ground, [](int x, int y) {
    return static_cast<float>(0.55 + 0.2 * Fbm(x / 14.0, y / 4.0, 5, 582) - (y - 140) / 400.0);
  });
  for (int i = 0; i < W * H; ++i) drawn[i] = std::max(drawn[i], ground[i]);
  Rng r(583);
  for (int k = 0; k < 24; ++k) {
    const double x = r.Range(0, 320), y = r.Range(150, 200), rad = r.Range(3, 16) * (y - 130) / 60;
    Path c;
    c.Ellipse(x, y, rad, rad * 0.3);
    t.Paint(c, 0.25f, 0.8f);
  }
  // The lander: gold-foiled descent stage, angular ascent stage, four splayed legs.
  auto part = [&](const Path& p, const std::function<float(int, int)>& f) {
    const Mask m = Coverage(p);
    t.Paint(m, f);
    for (int i = 0; i < W * H; ++i) drawn[i] = std::max(drawn[i], m[i]);
  };
  Path legs;
  legs.Stroke({{126, 130}, {98, 160}}, 3);
  legs.Stroke({{194, 130}, {222, 160}}, 3);
  legs.Stroke({{140, 132}, {132, 164}}, 2.5);
  legs.Stroke({{180, 132}, {188, 164}}, 2.5);
  legs.Ellipse(98, 161, 7, 2);
  legs.Ellipse(222, 161, 7, 2);
  part(legs, [](int, int) { return 0.5f; });
  Path descent;
  descent.Polygon({{122, 108}, {198, 108}, {204, 136}, {116, 136}});
  part(descent, [](int x, int y) {
    return static_cast<float>(0.45 + 0.35 * Fbm(x / 3.0, y / 3.0, 2, 584) - (x - 116) / 300.0);
  });
  Path ascent;
  ascent.Polygon({{136, 108}, {132, 86}, {146, 70}, {176, 70}, {190, 86}, {184, 108}});
  part(ascent, [](int x, int) { return static_cast<float>(0.85 - (x - 132) / 110.0); });
  Path window;
  window.Polygon({{146, 80}, {156, 76}, {156, 88}, {146, 90}});
  part(window, [](int, int) { return 0.08f; });
  Path antenna;
  antenna.Stroke({{176, 70}, {184, 52}}, 1.5);
  antenna.Ellipse(186, 50, 7, 3);
  part(antenna, [](int, int) { return 0.7f; });
  // Its shadow: the lander's own outline thrown long across the ground by a low sun on the
  // left, flattened onto the surface and soft at its far end.
  Mask body(W * H, 0.0f);
  for (const Path* p : {&legs, &descent, &ascent, &antenna}) {
    const Mask m = Coverage(*p);
    for (int i = 0; i < W * H; ++i) body[i] = std::max(body[i], m[i]);
  }
  constexpr double kBase = 162, kAcross = 1.25, kDown = 0.3;
  t.Apply([&](int x, int y, float v) {
    if (y < kBase || (drawn[y * W + x] >= 0.5f && body[y * W + x] >= 0.5f)) return v;
    const double h = (y - kBase) / kDown;
    double cover = 0;
    for (int k = -1; k <= 1; ++k) {
      const int ox = static_cast<int>(x - h * kAcross + k), oy = static_cast<int>(kBase - h);
      if (ox >= 0 && ox < W && oy >= 0) cover += body[oy * W + ox] / 3.0;
    }
    const double fade = 1 - 0.5 * dm::Smooth(40, 120, h);
    return static_cast<float>(v * (1 - 0.85 * cover * fade));
  });
  Fixed f = NoFixed();
  for (int i = 0; i < W * H; ++i)
    if (drawn[i] < 0.5f) f[i] = 0;
  Palette p = WithCaptions();
  Ramp(p, 1, 26, {{1, 1, 2}, {8, 8, 10}, {22, 21, 20}, {40, 38, 34}, {56, 54, 48}, {63, 63, 60}});
  // Stars: black most of the cycle (32-127 rotates), with three short twinkles of different
  // tint, so that at any moment only a few dots are lit and each brightens and fades smoothly;
  // 27-31 never turn and stay faint.
  Ramp(p, 27, 32, {{2, 2, 4}, {0, 0, 0}});
  struct Twinkle {
    double centre, half;
    Rgb peak;
  };
  const Twinkle twinkles[] = {{30, 8, {56, 56, 60}}, {58, 8, {36, 44, 63}}, {82, 5, {40, 36, 24}}};
  for (int e = 32; e <= 127; ++e) {
    double r = 0, g = 0, b = 0;
    for (const Twinkle& tw : twinkles) {
      const double k = std::max(0.0, 1.0 - std::abs((e - 32) - tw.centre) / tw.half);
      r += k * tw.peak.r;
      g += k * tw.peak.g;
      b += k * tw.peak.b;
    }
    p[e] = {static_cast<std::uint8_t>(r + 0.5), static_cast<std::uint8_t>(g + 0.5), static_cast<std::uint8_t>(b + 0.5)};
  }
  Quantiser q{Indices(1, 26), 1.0, 1.0, 585};
  return ToneRecipe(std::move(t), q, p, std::move(f));
}

// 59: a crowd seen from above, its palette ordered dark to light across 0-14 so that the
// erosion, which steps pixels down through the palette, darkens it.
PictureRecipe CrowdAbove() {
  // A square at night seen from straight above, packed with people, every face turned up
  // towards the camera: pale ovals with dark eyes over the shoulders of their coats.
  Tone t;
  t.Apply([](int x, int y, float) { return static_cast<float>(0.12 + 0.08 * Fbm(x / 20.0, y / 20.0, 3, 591)); });
  Rng r(592);
  struct Person {
    double x, y, s, turn, coat, hair;
  };
  std::vector<Person> people;
  for (int row = 0; row < 11; ++row)
    for (int col = 0; col < 15; ++col) {
      Person p;
      p.x = col * 23 + (row % 2) * 11 + r.Range(-6, 6) - 4;
      p.y = row * 20 + r.Range(-5, 5) - 2;
      p.s = r.Range(0.85, 1.1);
      p.turn = r.Range(-0.5, 0.5);
      p.coat = r.Range(0.18, 0.6);
      p.hair = r.Range(0.04, 0.3);
      if (r.Below(9) > 0) people.push_back(p);
    }
  for (const Person& p : people) {  // shadows first, down and to the right
    Path sh;
    sh.Polygon(EllipsePts(p.x + 5, p.y + 8, 15 * p.s, 10 * p.s, p.turn, 24));
    t.Paint(sh, 0.02f, 0.5f);
  }
  for (const Person& p : people) {
    const double ct = dm::Cos(p.turn), st = dm::Sin(p.turn);
    Path coat;
    coat.Polygon(EllipsePts(p.x, p.y + 4, 14 * p.s, 8 * p.s, p.turn, 28));
    const double c = p.coat;
    t.Paint(Coverage(coat), [=](int px, int py) {
      // Lit from the upper left; a fold down the back.
      const double lx = (px - p.x) / (14 * p.s), ly = (py - p.y - 4) / (8 * p.s);
      const double fold = dm::Exp(-((lx * ct + ly * st) * (lx * ct + ly * st)) * 40.0);
      return static_cast<float>(c + 0.12 * dm::Clamp(-(lx + ly), -1, 1) - 0.06 * fold);
    });
    // The head tipped back: hair at the back of the skull, the face towards us.
    const double hx = p.x + st * 2, hy = p.y - ct * 2;
    Path hair;
    hair.Ellipse(hx, hy + 1.5 * p.s, 6.2 * p.s, 6.2 * p.s);
    t.Paint(hair, static_cast<float>(p.hair));
    Path face;
    face.Ellipse(hx, hy - 1 * p.s, 4.6 * p.s, 5.2 * p.s);
    t.Paint(Coverage(face), [=](int px, int py) {
      return static_cast<float>(0.95 - 0.3 * dm::Clamp(((px - hx) + (py - hy)) / (7 * p.s), 0, 1));
    });
    for (int side : {-1, 1}) {
      Path eye;
      eye.Ellipse(hx + side * 1.8 * p.s, hy - 2 * p.s, 0.9 * p.s, 1.1 * p.s);
      t.Paint(eye, 0.05f);
    }
  }
  Vignette(t, 0.4);
  Palette p = WithCaptions();
  // The ramp of the shared palette's pictures in 0-14, the entries the scene fades in, so that
  // every level of the crowd comes up with the fade; above it nothing is shown.
  Ramp(p, 0, 14, {{0, 0, 0}, {6, 5, 4}, {16, 13, 11}, {30, 26, 22}, {46, 42, 36}, {62, 60, 54}});
  for (int i = 15; i < 220; ++i) p[i] = p[14];
  Quantiser q{Indices(1, 14), 1.0, 0.3, 593, 5};
  return ToneRecipe(std::move(t), q, p);
}

// 60: a classified photograph of a crash site, in 51-219 (0-50 take the frame sheet's
// colours later): debris in a scorched field, a stamp across it.
PictureRecipe CrashSite() {
  Tone t;
  Gradient(t, 0.7, 0.55, 0, 70);
  for (int y = 70; y < H; ++y)
    for (int x = 0; x < W; ++x)
      t.at(x, y) = static_cast<float>(0.5 + 0.2 * Fbm(x / 16.0, y / 5.0, 5, 601) - (y - 70) / 500.0);
  t.Paint(Ridge(72, 4, 60, 602, 80), 0.3f);
  // The gouge and the wreck.
  Path gouge;
  gouge.Polygon({{40, 170}, {150, 110}, {190, 114}, {90, 190}});
  t.Paint(gouge, 0.18f, 0.9f);
  Path wreck;
  wreck.Polygon(EllipsePts(190, 112, 46, 12, -0.18, 40));
  t.Paint(Coverage(wreck), [](int x, int y) { return static_cast<float>(0.3 + 0.5 * Fbm(x / 4.0, y / 4.0, 3, 603)); });
  Path dome;
  dome.Polygon(EllipsePts(196, 100, 16, 9, -0.18, 24));
  t.Paint(dome, 0.15f);
  Rng r(604);
  for (int k = 0; k < 40; ++k) {
    Path d;
    const double x = r.Range(60, 300), y = r.Range(100, 190);
    d.Polygon(Rotate({{x, y}, {x + r.Range(3, 10), y}, {x + r.Range(2, 8), y + r.Range(2, 5)}}, x, y, r.Range(0, 6)));
    t.Paint(d, static_cast<float>(r.Range(0.1, 0.9)));
  }
  for (auto [x, h] : {std::pair{250.0, 30.0}, {268.0, 34.0}, {60.0, 28.0}}) {
    Path man;
    man.Blob({{x - 3, 118}, {x - 3, 118 - h * 0.7}, {x, 118 - h}, {x + 3, 118 - h * 0.7}, {x + 3, 118}});
    t.Paint(man, 0.08f);
  }
  t.Blur(1);
  Fixed f = NoFixed();
  Path stamp;
  stamp.Text("CLASSIFIED", kCondBold, 30, 0, 0);
  {
    // Tilted across the lower left: placed by hand, as a rubber stamp would be.
    const double a = -0.2, c = dm::Cos(a), s = dm::Sin(a);
    const Mask m = Coverage(stamp.Mapped([c, s](double x, double y) {
      return std::pair{30 + x * c - y * s, 180 + x * s + y * c};
    }));
    for (int i = 0; i < W * H; ++i)
      if (m[i] >= 0.5f && Hash(i % W, i / W, 605) > 0.25) f[i] = 90;  // worn ink
  }
  Palette p = WithCaptions();
  Ramp(p, 51, 85, {{3, 3, 2}, {14, 13, 10}, {30, 28, 22}, {46, 44, 36}, {60, 58, 50}});
  p[90] = {44, 4, 4};
  Quantiser q{Indices(51, 85), 1.0, 2.0, 606};
  return ToneRecipe(std::move(t), q, p, std::move(f));
}

// 61: the frame sheet: a riveted steel frame cut into its bars and corner plates where the
// scene's copy table takes them, in 0-50.
PictureRecipe FrameSheet() {
  Tone t(0.0f);
  Fixed f(W * H, 0);  // 0 wherever no part lies
  for (const formats::frame_sheet::Part& part : formats::frame_sheet::kParts) {
    const int len = part.vertical ? part.y1 - part.y0 + 1 : part.x1 - part.x0 + 1;
    const int thick = part.vertical ? part.x1 - part.x0 + 1 : part.y1 - part.y0 + 1;
    for (int y = part.y0; y <= part.y1; ++y)
      for (int x = part.x0; x <= part.x1; ++x) {
        const int i = y * W + x;
        f[i] = -1;
        const int u = part.vertical ? y - part.y0 : x - part.x0;  // along the bar
        const int v = part.vertical ? x - part.x0 : y - part.y0;  // across it
        // Bevelled steel: lit edge, brushed face, dark inner edge; rivets along the middle.
        double tone = 0.55 + 0.1 * (Fbm(u / 30.0, v / 1.5, 3, 611) - 0.5);
        if (v <= 1)
          tone = 0.9;
        else if (v >= thick - 2)
          tone = 0.12;
        else
          tone -= 0.25 * v / thick;
        const int pitch = 20;
        const double rc = (u % pitch) - pitch / 2.0, rv = v - thick / 2.0;
        const double d2 = rc * rc + rv * rv;
        if (d2 < 7 && u > 4 && u < len - 4) tone = rc + rv < 0 ? 0.95 : 0.25;
        // Corner plates carry a cross-hatched tread.
        if (!part.vertical && len < 100 && ((u + v) % 6 == 0 || (u - v + 60) % 6 == 0)) tone -= 0.12;
        t.at(x, y) = static_cast<float>(tone);
      }
  }
  Palette p = WithCaptions();
  Ramp(p, 0, 50, {{0, 0, 0}, {8, 9, 10}, {20, 22, 24}, {34, 36, 38}, {50, 52, 54}, {62, 63, 63}});
  Quantiser q{Indices(1, 50), 1.0, 1.5, 612};
  return ToneRecipe(std::move(t), q, p, std::move(f));
}

// 63: "happy shiny colours": a cartoon landscape under a rainbow sky, every pixel on the hue
// ramp 1-213, which the scene rotates.
PictureRecipe Cartoon() {
  PictureRecipe s;
  s.render = [](double detail) {
    Picture pic;
    pic.palette = WithCaptions();
    // A full hue circle, bright and saturated, over 1-213.
    Ramp(pic.palette, 1, 213,
         {{63, 12, 12}, {63, 52, 8}, {16, 60, 12}, {8, 56, 60}, {14, 18, 63}, {58, 14, 60}, {63, 12, 12}});
    const int band = 3 + static_cast<int>((1 - detail) * 4);  // coarser bands when simplified
    const Mask hills1 = Coverage(Ridge(128, 14, 70, 631));
    const Mask hills2 = Coverage(Ridge(158, 10, 50, 632));
    Path sun;
    sun.Ellipse(250, 52, 26, 26);
    const Mask sm = Coverage(sun);
    for (int y = 0; y < H; ++y)
      for (int x = 0; x < W; ++x) {
        const int i = y * W + x;
        int h;
        if (hills2[i] > 0.5f) {
          h = 60 + ((x / 2 + (y - 158) * 3) / band * band) % 40;  // green-yellow striped field
        } else if (hills1[i] > 0.5f) {
          h = 40 + ((y - 110) * 2 / band * band + x / 24 * 4) % 40;
        } else if (sm[i] > 0.5f) {
          const int dx = x - 250, dy = y - 52;
          h = 30 + static_cast<int>(dm::Sqrt(dx * dx + dy * dy)) / band * band % 30;
        } else {
          // The rainbow sky: arcs around a centre below the horizon.
          const double dx = x - 120.0, dy = (y - 210.0) * 1.3;
          const double r = dm::Sqrt(dx * dx + dy * dy);
          h = static_cast<int>(r * 0.9) / band * band;
        }
        pic.pixels[i] = static_cast<std::uint8_t>(1 + ((h % 213) + 213) % 213);
      }
    // Cartoon things, each outlined in the opposite hue so it stays apart from whatever the
    // rotation brings round behind it.
    auto put = [&](const Path& p, const std::function<int(int, int)>& hue) {
      const Mask m = Coverage(p, 2);
      for (int i = 0; i < W * H; ++i)
        if (m[i] > 0.5f) pic.pixels[i] = static_cast<std::uint8_t>(1 + ((hue(i % W, i / W) % 213) + 213) % 213);
    };
    auto flat = [](int h) { return [h](int, int) { return h; }; };
    auto outline = [&](const Pts& pts, int h, double w = 2.5) {
      Pts closed = pts;
      closed.push_back(pts.front());
      Path o;
      o.Stroke(closed, w);
      put(o, flat(h));
    };
    // Clouds: puffs of concentric stripes.
    const std::pair<double, double> clouds[] = {{52, 38}, {150, 24}, {196, 78}};
    for (const auto& [cx, cy] : clouds) {
      const double puffs[][3] = {{-22, 4, 12}, {-8, -6, 15}, {10, -4, 14}, {24, 5, 11}, {0, 6, 13}};
      for (const auto& pf : puffs) {
        Path o;
        o.Ellipse(cx + pf[0], cy + pf[1], pf[2] + 2, pf[2] * 0.8 + 2);
        put(o, flat(150));
      }
      for (const auto& pf : puffs) {
        Path c;
        c.Ellipse(cx + pf[0], cy + pf[1], pf[2], pf[2] * 0.8);
        put(c, [&, cx = cx, cy = cy](int x, int y) {
          return 80 + static_cast<int>(dm::Sqrt((x - cx) * (x - cx) + (y - cy) * (y - cy))) / band * band / 2;
        });
      }
    }
    // The sun's face.
    for (int side : {-1, 1}) {
      Path eye;
      eye.Ellipse(250 + side * 9, 45, 3.5, 5);
      put(eye, flat(180));
    }
    Path smile;
    smile.Stroke({{236, 58}, {243, 66}, {250, 68}, {257, 66}, {264, 58}}, 3);
    put(smile, flat(180));
    // A house on the hill: walls, roof, door and window.
    const Pts wall = {{60, 118}, {104, 118}, {104, 150}, {60, 150}};
    const Pts roof = {{54, 120}, {82, 96}, {110, 120}};
    outline(wall, 130);
    outline(roof, 130);
    Path w;
    w.Polygon(wall);
    put(w, [](int x, int) { return 38 + x / 6 % 2 * 6; });
    Path r;
    r.Polygon(roof);
    put(r, [band](int, int y) { return 2 + (y - 96) / band % 2 * 8; });
    Path door;
    door.Rect(74, 132, 10, 18);
    put(door, flat(170));
    Path win;
    win.Rect(89, 126, 10, 9);
    put(win, flat(110));
    // Lollipop trees along the far hills.
    const double trees[][2] = {{134, 132}, {176, 122}, {292, 126}};
    for (const auto& tr : trees) {
      Path trunk;
      trunk.Rect(tr[0] - 2.5, tr[1] - 8, 5, 26);
      put(trunk, flat(14));
      Path ring;
      ring.Ellipse(tr[0], tr[1] - 16, 15, 14);
      put(ring, flat(170));
      Path crown;
      crown.Ellipse(tr[0], tr[1] - 16, 13, 12);
      put(crown, [&, cx = tr[0], cy = tr[1] - 16](int x, int y) {
        return 62 + static_cast<int>(dm::Sqrt((x - cx) * (x - cx) + (y - cy) * (y - cy))) / band * band;
      });
    }
    // Flowers scattered over the near field.
    Rng rng(633);
    for (int k = 0; k < 26; ++k) {
      const double fx = rng.Range(8, 312), fy = rng.Range(170, 196);
      const int fh = rng.Below(213);
      for (int petal = 0; petal < 5; ++petal) {
        Path pt;
        pt.Ellipse(fx + 3.5 * dm::Cos(petal * 1.2566), fy + 3.5 * dm::Sin(petal * 1.2566), 2.4, 2.4);
        put(pt, flat(fh));
      }
      Path centre;
      centre.Ellipse(fx, fy, 1.8, 1.8);
      put(centre, flat(fh + 106));
    }
    return pic;
  };
  return s;
}

// 65: a wall of alien glyphs carved in stone, in colours 1-14. The scroll shows the picture
// under itself and jumps back 160 lines, so everything repeats every 40 rows (the stone, the
// blocks and their joints, the rows of glyphs): row 199 runs on into row 0, and the window
// after the jump shows what the next line would have shown.
constexpr int kGlyphPeriod = 40;

// Smooth noise that repeats every kGlyphPeriod rows: two copies blended across the period.
double WrapFbm(double x, double y, double scale, int octaves, std::uint32_t seed) {
  const double p = y - kGlyphPeriod * dm::Floor(y / kGlyphPeriod);
  const double a = Fbm(x / scale, p / scale, octaves, seed),
               b = Fbm(x / scale, (p - kGlyphPeriod) / scale, octaves, seed);
  const double w = p / kGlyphPeriod;
  return a * (1 - w) + b * w;
}

// One of eight glyphs, centred at (cx, cy), s its half size.
void Glyph(Path& g, int kind, double cx, double cy, double s) {
  const double w = s / 5.0;
  switch (kind % 8) {
    case 0:
      g.Stroke({{cx - s, cy - 0.6 * s}, {cx, cy + 0.6 * s}, {cx + s, cy - 0.6 * s}}, w);
      g.Ellipse(cx, cy - 0.4 * s, w * 1.2, w * 1.2);
      break;
    case 1:
      g.Stroke({{cx - s, cy}, {cx + s, cy}}, w);
      g.Stroke({{cx, cy - 0.7 * s}, {cx, cy + 0.7 * s}}, w);
      g.Stroke({{cx - 0.6 * s, cy - 0.5 * s}, {cx - s, cy - 0.7 * s}}, w * 0.8);
      break;
    case 2:
      for (double a = 0; a < 5.5; a += 0.25) {
        const double r1 = s * (0.2 + a * 0.13);
        g.Ellipse(cx + dm::Cos(a) * r1, cy + dm::Sin(a) * r1 * 0.8, w * 0.55, w * 0.55);
      }
      break;
    case 3:
      g.Stroke({{cx - s, cy + 0.6 * s}, {cx - s, cy - 0.6 * s}, {cx + s, cy - 0.6 * s}, {cx + s, cy + 0.6 * s}}, w);
      g.Ellipse(cx, cy + 0.2 * s, w * 1.5, w * 1.5);
      break;
    case 4:
      g.Stroke({{cx - s, cy - 0.5 * s}, {cx + s, cy + 0.5 * s}}, w);
      g.Stroke({{cx - s, cy + 0.5 * s}, {cx + s, cy - 0.5 * s}}, w);
      g.Ellipse(cx - s, cy, w, w);
      g.Ellipse(cx + s, cy, w, w);
      break;
    case 5:  // a triangle with an eye
      g.Stroke({{cx, cy - 0.75 * s}, {cx + 0.9 * s, cy + 0.65 * s}, {cx - 0.9 * s, cy + 0.65 * s}, {cx, cy - 0.75 * s}},
               w);
      g.Ellipse(cx, cy + 0.2 * s, w * 1.1, w * 0.8);
      break;
    case 6:  // a trident over a bar
      g.Stroke({{cx, cy + 0.7 * s}, {cx, cy - 0.7 * s}}, w);
      g.Stroke({{cx - 0.7 * s, cy - 0.7 * s},
                {cx - 0.7 * s, cy - 0.1 * s},
                {cx + 0.7 * s, cy - 0.1 * s},
                {cx + 0.7 * s, cy - 0.7 * s}},
               w);
      g.Stroke({{cx - s, cy + 0.7 * s}, {cx + s, cy + 0.7 * s}}, w);
      break;
    default:  // rings about a dot
      for (double a = 0.3; a < 6.0; a += 0.35)
        g.Ellipse(cx + dm::Cos(a) * 0.85 * s, cy + dm::Sin(a) * 0.6 * s, w * 0.5, w * 0.5);
      g.Ellipse(cx, cy, w * 1.3, w * 1.3);
      g.Stroke({{cx - 0.3 * s, cy + 0.6 * s}, {cx + 0.3 * s, cy + 0.6 * s}}, w * 0.7);
      break;
  }
}

PictureRecipe GlyphColumn() {
  Tone t;
  // Stone: large soft variation, fine pitting, a little weathering, all repeating in y.
  t.Apply([](int x, int y, float) {
    const double base = 0.5 + 0.3 * (WrapFbm(x, y, 40, 4, 651) - 0.5);
    const double pit = 0.12 * (WrapFbm(x, y, 3, 2, 654) - 0.5);
    return static_cast<float>(base + pit);
  });
  // Three columns: the central stele (96-224) and two side pillars; recessed gaps between,
  // and horizontal joints between blocks every kGlyphPeriod rows.
  auto region = [](int x) {
    if (x >= 96 && x <= 224) return 0;
    if ((x >= 12 && x <= 82) || (x >= 238 && x <= 308)) return 1;
    return 2;  // recess
  };
  t.Apply([&](int x, int y, float v) {
    const int r = region(x);
    if (r == 2) return static_cast<float>(0.1 + 0.08 * WrapFbm(x, y, 8, 3, 655));
    const int l = r == 0 ? 96 : (x < 160 ? 12 : 238), rr = r == 0 ? 224 : (x < 160 ? 82 : 308);
    // Bevelled edges: light on the left edge, shadow on the right (light from the upper left).
    if (x - l < 3) return std::min(0.95f, v + 0.3f);
    if (rr - x < 3) return v * 0.45f;
    // Side pillars: block joints at rows 0, 40, ...; offset by 20 on the stele.
    const int jy = (y + (r == 0 ? 20 : 0)) % kGlyphPeriod;
    if (r == 1 && jy == 0) return v * 0.3f;
    if (r == 1 && jy == 1) return std::min(0.95f, v + 0.2f);
    return r == 0 ? v : v * 0.85f;
  });
  Mask carve(W * H, 0.0f);
  for (int k = 0; k < H / kGlyphPeriod; ++k) {
    // The stele: a row of three glyphs in every block, framed by a carved cartouche.
    Path g;
    const double cy = k * kGlyphPeriod + 20;
    Glyph(g, 0, 126, cy, 11);
    Glyph(g, 5, 160, cy, 12);
    Glyph(g, 3, 194, cy, 11);
    g.Stroke({{106, cy - 17}, {106, cy + 17}}, 1.5);
    g.Stroke({{214, cy - 17}, {214, cy + 17}}, 1.5);
    // The pillars: two small glyphs a block, different on either side.
    Glyph(g, 6, 47, k * kGlyphPeriod + 11, 9);
    Glyph(g, 2, 47, k * kGlyphPeriod + 29, 9);
    Glyph(g, 7, 273, k * kGlyphPeriod + 11, 9);
    Glyph(g, 4, 273, k * kGlyphPeriod + 29, 9);
    const Mask m = Coverage(g);
    for (int i = 0; i < W * H; ++i) carve[i] = std::max(carve[i], m[i]);
  }
  // Carved: the cut is dark, its lower right lip catches the light.
  t.Apply([&](int x, int y, float v) {
    const float c = carve[y * W + x];
    const float above = carve[((y + H - 2) % H) * W + (x + W - 2) % W];
    return v - 0.35f * c + 0.3f * std::max(0.0f, above - c) - 0.25f * std::max(0.0f, c - above);
  });
  Palette p = WithCaptions();
  // The lightest levels the quantiser takes are near full brightness, so every step of the
  // scene's fade-in shows.
  Ramp(p, 1, 14, {{5, 4, 3}, {15, 13, 9}, {30, 27, 20}, {48, 44, 35}, {63, 62, 54}, {63, 63, 60}});
  Quantiser q{Indices(1, 14), 1.0, 1.2, 653};
  // The grain and dither of the first block repeat in every other, so that nothing at all
  // changes across the jump.
  PictureRecipe r = ToneRecipe(std::move(t), q, p);
  r.render = [tile = std::move(r.render)](double detail) {
    Picture pic = tile(detail);
    for (int y = kGlyphPeriod; y < H; ++y)
      std::copy_n(pic.pixels.begin() + (y % kGlyphPeriod) * W, W, pic.pixels.begin() + y * W);
    return pic;
  };
  return r;
}

// 66: the monologue's mask: a row of stylised open eyes across rows 160-199 (non-zero marks).
PictureRecipe EyeRow() {
  PictureRecipe s;
  s.render = [](double) {
    Picture pic;
    pic.palette = WithCaptions();
    Ramp(pic.palette, 1, 2, {{45, 0, 0}, {63, 20, 20}});
    Mask eyes(W * H, 0.0f), pupils(W * H, 0.0f);
    for (int k = 0; k < 5; ++k) {
      const double cx = 32 + k * 64, cy = 180;
      Path e;
      e.MoveTo(cx - 28, cy)
          .CurveTo(cx - 12, cy - 20, cx + 12, cy - 20, cx + 28, cy)
          .CurveTo(cx + 12, cy + 20, cx - 12, cy + 20, cx - 28, cy)
          .Close();
      Path p;
      p.Ellipse(cx, cy, 8, 8);
      const Mask em = Coverage(e), pm = Coverage(p);
      for (int i = 0; i < W * H; ++i) {
        eyes[i] = std::max(eyes[i], em[i]);
        pupils[i] = std::max(pupils[i], pm[i]);
      }
    }
    for (int i = 0; i < W * H; ++i) pic.pixels[i] = eyes[i] >= 0.5f && pupils[i] < 0.5f ? 1 : 0;
    return pic;
  };
  s.merge = KeepEqual(0);
  return s;
}

// 67-70: the credit cards of the ending, their text in 220-245 (shaded down the letters),
// centred so that the largest zoom steps cut off nothing that matters.
PictureRecipe Card(const char* text, double size, std::uint32_t seed) {
  PictureRecipe s;
  s.render = [=](double detail) {
    Picture pic;
    Ramp(pic.palette, 220, 245, {{63, 58, 40}, {63, 63, 60}, {50, 56, 63}, {22, 30, 50}});
    Ramp(pic.palette, 1, 8, {{2, 3, 6}, {8, 10, 18}});
    // The words fit inside the ring (its inner half-width 84) with a margin either side.
    const double px = std::min(size, size * 148 / TextWidth(text, kCondBold, size, 1.0));
    const double w = TextWidth(text, kCondBold, px, 1.0);
    Path path;
    const double base = 100 + px * 0.36;
    path.Text(text, kCondBold, px, 160 - w / 2, base, 1.0);
    const Mask m = Coverage(path);
    int top = H, bottom = 0;
    for (int i = 0; i < W * H; ++i)
      if (m[i] >= 0.5f) {
        top = std::min(top, i / W);
        bottom = std::max(bottom, i / W);
      }
    // A faint ring behind the words, in the picture colours (shown from the first frame). The
    // largest zoom step shows source columns 34-249 only, so the ring and the last card's words
    // stay inside them.
    Path ring;
    ring.Ellipse(160, 100, 88, 56);
    Path hole;
    hole.Ellipse(160, 100, 84, 53);
    const Mask rm = Coverage(ring), hm = Coverage(hole);
    for (int y = 0; y < H; ++y)
      for (int x = 0; x < W; ++x) {
        const int i = y * W + x;
        if (m[i] >= 0.5f) {
          const int span = std::max(1, bottom - top);
          pic.pixels[i] = static_cast<std::uint8_t>(220 + (y - top) * 25 / span);
        } else if (rm[i] >= 0.5f && hm[i] < 0.5f) {
          pic.pixels[i] = static_cast<std::uint8_t>(1 + (Hash(x, y, seed) > 0.5 ? 7 : 4));
        }
      }
    // Stars rushing past, in 9-24: points far out, short streaks pointing away from the
    // centre nearer in, none over the words. The zoom carries them out past the edges.
    Ramp(pic.palette, 9, 24, {{4, 5, 10}, {20, 24, 34}, {44, 48, 58}, {63, 63, 63}});
    Rng r(seed);
    const int stars = 30 + static_cast<int>(270 * detail);  // the first ones are the same at every detail
    for (int k = 0; k < stars; ++k) {
      const double a = r.Range(0, 2 * dm::kPi), d = 0.15 + 0.85 * dm::Sqrt(r.Uniform());
      const double sx = 160 + dm::Cos(a) * d * 200, sy = 100 + dm::Sin(a) * d * 125;
      const int level = 9 + r.Below(16);
      const int len = k % 6 == 0 ? static_cast<int>(d * 8) : 0;
      for (int j = 0; j <= len; ++j) {
        const int x = static_cast<int>(sx + dm::Cos(a) * j), y = static_cast<int>(sy + dm::Sin(a) * j);
        if (x < 0 || x >= W || y < 0 || y >= H) break;
        if (y >= top - 6 && y <= bottom + 6 && std::abs(x - 160) < w / 2 + 8) break;
        const std::size_t i = static_cast<std::size_t>(y) * W + x;
        if (pic.pixels[i] == 0) pic.pixels[i] = static_cast<std::uint8_t>(std::max(9, level - j * 2));
      }
    }
    return pic;
  };
  return s;
}

}  // namespace

PictureRecipe OtherPicture(int block) {
  switch (block) {
    case 51:
      return Scripture();
    case 52:
      return PaletteOnly(Plasma());
    case 53:
      return Overlay();
    case 54:
      return LettersFace();
    case 56:
      return PaletteOnly(Fire());
    case 57:
      return MoonA();
    case 58:
      return MoonB();
    case 59:
      return CrowdAbove();
    case 60:
      return CrashSite();
    case 61:
      return FrameSheet();
    case 63:
      return Cartoon();
    case 65:
      return GlyphColumn();
    case 66:
      return EyeRow();
    case 67:
      return Card("kelvoran", 58, 671);
    case 68:
      return Card("a vrel production", 27, 681);
    case 69:
      return Card("1996", 64, 691);
    default:
      return Card("the end", 44, 701);
  }
}

}  // namespace datagen::art
