// The space age (blocks 45-49): five pictures in 0-14, each with its own 15-colour palette
// from dark to light, one per caption.
#include <algorithm>
#include <cmath>

#include "art/kit.h"
#include "figure.h"
#include "palettes.h"

namespace datagen::art {

namespace {

Palette Own(const std::vector<Rgb>& keys) {
  Palette p{};
  Ramp(p, 0, 14, keys);
  CaptionColours(p);
  return p;
}

// "the space age": a rocket lifting off in its own flame.
Tone Rocket() {
  Tone t;
  Gradient(t, 0.08, 0.3, 0, 170);
  t.Stars(120, 451, 0.5f, 0.8f, [](int, int y) { return y < 100; });
  Glow(t, 160, 150, 60, 0.55, 0.8);
  Path plume;
  plume.MoveTo(148, 120)
      .CurveTo(130, 150, 90, 180, 40, 204)
      .LineTo(280, 204)
      .CurveTo(230, 180, 190, 150, 172, 120)
      .Close();
  t.Paint(Coverage(plume), [](int x, int y) {
    return static_cast<float>(0.6 + 0.45 * Fbm(x / 9.0, y / 9.0, 4, 452) - (y - 120) / 400.0);
  });
  Path flame;
  flame.MoveTo(152, 118).CurveTo(150, 140, 156, 160, 160, 176).CurveTo(164, 160, 170, 140, 168, 118).Close();
  t.Paint(flame, 1.0f);
  Path body;
  body.MoveTo(152, 118)
      .LineTo(152, 40)
      .CurveTo(152, 24, 160, 10, 160, 10)
      .CurveTo(160, 10, 168, 24, 168, 40)
      .LineTo(168, 118)
      .Close();
  t.Paint(Coverage(body), [](int x, int) { return static_cast<float>(0.2 + 0.5 * dm::Clamp((x - 152) / 16.0, 0, 1)); });
  Path fins;
  fins.Polygon({{152, 96}, {140, 120}, {152, 116}});
  fins.Polygon({{168, 96}, {180, 120}, {168, 116}});
  t.Paint(fins, 0.15f);
  Path tower;
  tower.Rect(110, 30, 12, 174);
  t.Paint(tower, 0.05f);
  for (int k = 0; k < 8; ++k) {
    Path brace;
    brace.Stroke({{110, 40.0 + k * 20}, {122, 50.0 + k * 20}}, 1.5);
    t.Paint(brace, 0.35f);
  }
  return t;
}

// "industrial revolution": chimneys and smoke over a factory town. Each plume rises, bends
// with the wind and widens into billows that merge into a pall drifting off to the right.
Tone Factory() {
  Tone t;
  Gradient(t, 0.5, 0.88, 0, 150);
  Texture(t, 70, 0.05, 460);
  struct Stack {
    double x, top, drift;
  };
  const Stack stacks[] = {{70, 70, 1.0}, {120, 56, 1.15}, {210, 64, 0.9}, {262, 96, 0.7}};
  t.Apply([&](int x, int y, float v) {
    double density = 0;
    for (const Stack& s : stacks) {
      // Height above the chimney's mouth; the plume's centre line leans over with height.
      const double h = s.top - y;
      if (h < -2) continue;
      const double up = std::max(h, 0.0);
      const double cx = s.x + s.drift * (0.02 * up * up + 0.4 * up) + 6 * dm::Sin(up * 0.05 + s.x);
      const double width = 4 + up * 0.5 + 0.009 * up * up;
      // Sideways distance, warped by noise so the edge billows.
      const double warp = 14 * (Fbm(x / 26.0, y / 18.0, 3, 464) - 0.5);
      const double across = (x - cx + warp) / width;
      const double body = dm::Exp(-across * across);
      const double billow =
          dm::Mix(1.0, 0.45 + 0.7 * dm::Smooth(0.25, 0.75, Fbm((x - s.x * 0.3) / 12.0, (y + up * 0.2) / 9.0, 5, 461)),
                  dm::Smooth(0, 30, up));
      density = std::max(density, body * billow * dm::Smooth(-2, 4, h) * (1.0 - 0.3 * dm::Smooth(60, 220, up)));
    }
    // The pall: older smoke hanging over the top right.
    const double pall = dm::Smooth(40, 0, y) * dm::Smooth(80, 300, x) * Fbm(x / 40.0, y / 16.0, 5, 465);
    density = std::max(density, 0.9 * pall);
    return static_cast<float>(v * (1 - 0.75 * dm::Clamp(density, 0, 1)) + 0.04 * density);
  });
  for (auto [cx, top] : {std::pair{70.0, 70.0}, {120.0, 56.0}, {210.0, 64.0}, {262.0, 96.0}}) {
    Path ch;
    ch.Polygon({{cx - 7, 160}, {cx - 5, top}, {cx + 5, top}, {cx + 7, 160}});
    t.Paint(ch, 0.05f);
    Path lip;
    lip.Rect(cx - 6.5, top, 13, 3);
    t.Paint(lip, 0.1f);
  }
  // Saw-tooth roofs of the sheds, lit windows below.
  Path roofs;
  roofs.MoveTo(-4, 204).LineTo(-4, 150);
  for (int k = 0; k < 12; ++k) roofs.LineTo(k * 28 + 22, 136 + (k % 3) * 4).LineTo(k * 28 + 28, 150);
  roofs.LineTo(324, 150).LineTo(324, 204).Close();
  t.Paint(roofs, 0.08f);
  Rng r(463);
  for (int k = 0; k < 30; ++k) {
    Path w;
    w.Rect(r.Range(0, 316), r.Range(160, 196), 3, 3);
    t.Paint(w, 0.9f);
  }
  return t;
}

// "don't be fooled": a TV set glowing in a dark room.
Tone Television() {
  Tone t(0.02f);
  Glow(t, 160, 96, 110, 0.35, 0.8);
  Path set;
  set.Rect(88, 52, 144, 104);
  t.Paint(set, 0.1f);
  Path screen;
  screen.MoveTo(104, 64)
      .CurveTo(160, 58, 160, 58, 216, 64)
      .CurveTo(222, 100, 222, 100, 216, 136)
      .CurveTo(160, 142, 160, 142, 104, 136)
      .CurveTo(98, 100, 98, 100, 104, 64)
      .Close();
  t.Paint(Coverage(screen), [](int x, int y) {
    const double snow = Hash(x / 2, y, 471);
    return static_cast<float>(0.7 + 0.3 * snow - ((y & 1) ? 0.1 : 0));
  });
  Path legs;
  legs.Stroke({{110, 156}, {100, 180}}, 4);
  legs.Stroke({{210, 156}, {220, 180}}, 4);
  t.Paint(legs, 0.08f);
  // A viewer's head in silhouette in the foreground.
  Path head;
  head.Ellipse(60, 176, 34, 40);
  t.Paint(head, 0.0f);
  Path floor;
  floor.Rect(-4, 180, 330, 30);
  t.Paint(floor, 0.12f, 0.5f);
  return t;
}

// "you still have to learn": a blackboard of a grown-up's equations, and under them a child's
// hand still chalking "1 + 1 =", clear of the caption's rows.
Tone Blackboard() {
  Tone t(0.12f);
  Texture(t, 16, 0.05, 481);
  Texture(t, 3, 0.03, 486, 2);
  const char* lines[] = {"E = mc2", "F = G m1 m2 / r2", "x = (-b + sqrt(b2 - 4ac)) / 2a"};
  for (int k = 0; k < 3; ++k) {
    Path eq;
    eq.Text(lines[k], kSerif, 17, 18 + k * 10, 32 + k * 28);
    t.Paint(eq, 0.85f, 0.85f);
  }
  // Half-wiped chalk ghosts behind them.
  Path ghost;
  ghost.Text("y' = k y", kSerif, 22, 190, 40);
  t.Paint(ghost, 0.4f, 0.35f);
  // The child's line, large and unsteady.
  const char* sum[] = {"1", "+", "1", "="};
  double x = 96;
  for (int k = 0; k < 4; ++k) {
    Path ch;
    ch.Text(sum[k], kSansBold, 24, x, 128 + (k % 2 ? -3 : 2));
    t.Paint(ch, 0.9f, 0.9f);
    x += TextWidth(sum[k], kSansBold, 24) + 12;
  }
  // Rubbed-out chalk low on the board, where the caption comes.
  t.Apply([](int x, int y, float v) {
    const double band = dm::Exp(-((y - 170.0) * (y - 170.0)) / 200.0);
    return static_cast<float>(v + 0.1 * band * Fbm(x / 30.0, y / 6.0, 3, 487));
  });
  // The hand, from the right: a sleeve, the back of the hand lit from the upper left, fingers
  // curled round a stub of chalk whose tip rests at the end of the line.
  Path sleeve;
  sleeve.Blob({{330, 96}, {304, 100}, {294, 124}, {302, 150}, {330, 158}});
  t.Paint(Coverage(sleeve), [](int x, int y) { return static_cast<float>(0.2 + 0.1 * Fbm(x / 4.0, y / 4.0, 3, 482)); });
  Path palm;
  palm.Blob({{306, 106}, {282, 100}, {262, 106}, {252, 122}, {258, 138}, {280, 146}, {304, 140}});
  t.Paint(Coverage(palm), [](int x, int y) {
    return static_cast<float>(0.72 - 0.35 * dm::Clamp(((x - 250) + (y - 100)) / 90.0, 0, 1));
  });
  const double knuckles[][4] = {{254, 114, 9, 6}, {250, 124, 8.5, 5.5}, {252, 133, 8, 5}, {258, 141, 6.5, 4.5}};
  for (const auto& k : knuckles) {
    Path crease;
    crease.Ellipse(k[0], k[1], k[2] + 1.2, k[3] + 1.2);
    t.Paint(crease, 0.3f);
    Path finger;
    finger.Ellipse(k[0], k[1], k[2], k[3]);
    t.Paint(Coverage(finger), [&](int px, int py) {
      return static_cast<float>(0.75 - 0.3 * dm::Clamp(((px - k[0]) + (py - k[1])) / (2 * k[2]), 0, 1));
    });
  }
  Path chalk;
  chalk.Stroke({{250, 110}, {234, 116}}, 5);
  t.Paint(chalk, 1.0f);
  Path thumb;
  thumb.Stroke({{276, 104}, {262, 98}, {250, 102}}, 8);
  t.Paint(Coverage(thumb), [](int px, int py) {
    return static_cast<float>(0.8 - 0.2 * dm::Clamp((py - 96) / 12.0, 0, 1) - 0.001 * (px - 250));
  });
  Path frame;
  frame.Rect(-4, 188, 330, 20);
  t.Paint(frame, 0.35f);
  return t;
}

// "you are not alone": a lone figure in a field, standing in the light a craft above shines
// down on it. The beam widens softly from the craft's glowing underside to a pool on the grass;
// the figure is black against it, its edges lit by the light that wraps round it.
Tone Beam() {
  Tone t;
  constexpr double craft_y = 22, ground_y = 168, feet_x = 160, feet_y = 176, scale = 2.0;
  t.Apply([&](int x, int y, float) {
    double v;
    const double horizon = ground_y - 14 + 4 * Fbm(x / 30.0, 0.5, 3, 493);
    if (y > horizon) {
      // The field, dark, lit where the beam reaches it.
      const double ex = (x - feet_x) / 70.0, ey = (y - feet_y) / 14.0;
      const double pool = dm::Clamp(1 - (ex * ex + ey * ey), 0, 1);
      v = 0.08 + 0.1 * Fbm(x / 6.0, y / 2.0, 3, 492) + 0.6 * pool * (0.8 + 0.2 * Fbm(x / 3.0, y / 3.0, 2, 494));
    } else {
      const double cloud = Fbm(x / 60.0, y / 25.0, 4, 495);
      v = 0.04 + 0.2 * dm::Clamp(cloud - 0.35, 0, 1) + 0.06 * y / ground_y;
    }
    // The beam: a cone from the craft to the field, brighter at its core, streaked, with dust.
    if (y > craft_y && y < feet_y + 6) {
      const double half = 12 + (y - craft_y) * 0.4;
      const double across = dm::Clamp(1 - (x - feet_x) * (x - feet_x) / (half * half), 0, 1);
      const double streak = 0.75 + 0.25 * Fbm(x / 3.0, y / 60.0, 2, 496);
      const double dust = Hash(x, y, 497) > 0.985 ? 0.15 : 0.0;
      v += (0.55 * dm::Smooth(0, 1, across) * streak + dust * across) * dm::Smooth(craft_y, craft_y + 20, y);
    }
    // The figure: a silhouette, its edges glowing.
    const double d = Figure(feet_x + (x - feet_x) / scale, feet_y + (y - feet_y) / scale, feet_x, feet_y, 0.0) * scale;
    if (d < 0)
      v = 0.02 + 0.04 * dm::Clamp(1 + d / 2, 0, 1);
    else
      v += 0.45 / (1 + d * d * 0.6);
    // The craft: a dark disc, its rim glowing underneath.
    const double cx = (x - feet_x) / 70.0, cy = (y - craft_y) / 11.0;
    const double disc = cx * cx + cy * cy;
    if (disc < 1) v = (cy > 0.4 && disc > 0.65) ? 0.95 : 0.03 + 0.06 * (1 - disc);
    return static_cast<float>(v);
  });
  t.Stars(160, 491, 0.5f, 0.9f, [&](int x, int y) { return y < 140 && std::abs(x - feet_x) > 20 + y * 0.45; });
  Vignette(t, 0.35);
  return t;
}

}  // namespace

PictureRecipe SpaceAgePicture(int block) {
  Tone t;
  Palette p;
  switch (block) {
    case 45:
      t = Rocket();
      p = Own({{0, 0, 4}, {4, 6, 18}, {24, 10, 8}, {52, 26, 6}, {63, 50, 20}, {63, 63, 52}});
      break;
    case 46:
      t = Factory();
      p = Own({{2, 1, 0}, {12, 8, 5}, {26, 20, 14}, {42, 34, 24}, {58, 52, 40}});
      break;
    case 47:
      t = Television();
      p = Own({{0, 0, 0}, {2, 4, 10}, {8, 16, 28}, {24, 40, 52}, {52, 60, 63}});
      break;
    case 48:
      t = Blackboard();
      p = Own({{0, 2, 0}, {6, 14, 8}, {14, 24, 16}, {36, 40, 34}, {60, 62, 58}});
      break;
    default:
      t = Beam();
      p = Own({{0, 0, 2}, {4, 6, 16}, {12, 18, 32}, {34, 44, 56}, {60, 63, 63}});
      break;
  }
  Quantiser q{Indices(0, 14), 1.0, 1.3, static_cast<std::uint32_t>(block * 47)};
  return ToneRecipe(std::move(t), q, p);
}

}  // namespace datagen::art
