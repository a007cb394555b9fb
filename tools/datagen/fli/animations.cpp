#include "fli/animations.h"

#include <algorithm>
#include <functional>
#include <stdexcept>

#include "figure.h"
#include "fli/encoder.h"
#include "fli/render.h"

namespace fli {
namespace {

using namespace render;
using datagen::Figure;

constexpr int W = kWidth;
constexpr int H = kHeight;

std::uint8_t Quantise(double v, int levels, double dither) {
  const int q = static_cast<int>(Clamp(v, 0, 1) * (levels - 1) + dither);
  return static_cast<std::uint8_t>(std::clamp(q, 0, levels - 1));
}

// Adds the frames make(0), make(1), ... while the file with its closing record still fits size
// (up to max_frames), then pads it to exactly size.
Bytes FillBlock(std::size_t size, const EncodeOptions& options, int min_frames, int max_frames,
                const std::function<Frame(int)>& make, const char* name) {
  Writer w(options);
  for (int i = 0; i < max_frames; ++i) {
    const Frame f = make(i);
    const std::size_t next = w.size() + w.EncodeNext(f).size() + w.EncodeRing(f).size();
    if (next != size && next + kChunkHeaderSize > size) break;
    w.Add(f);
  }
  if (w.frame_count() < min_frames) {
    throw std::runtime_error(std::string(name) + " animation: only " + std::to_string(w.frame_count()) +
                             " frames fit its block");
  }
  std::string error;
  auto file = w.Finish(size, &error);
  if (!file) throw std::runtime_error(std::string(name) + " animation: " + error);
  return std::move(*file);
}

// ---------------------------------------------------------------------------------------------
// Block 50: a dark planet turning slowly, lit from behind into a thin crescent, under drifting
// stars. Entries 0-39 the planet and its haze (black to pale blue), 40-49 the stars.

constexpr int kPlanetLevels = 40;
constexpr int kStarFirst = 40;
constexpr int kStarLevels = 10;

struct Star {
  double x, y, bright;
};

std::vector<Star> MakeStars(int count, std::uint32_t seed) {
  std::vector<Star> stars;
  for (int i = 0; i < count; ++i) {
    const double x = (Hash3(i, 1, 0, seed) % (W * 16)) / 16.0;
    const double y = (Hash3(i, 2, 0, seed) % (H * 16)) / 16.0;
    const double b = (Hash3(i, 3, 0, seed) % 1000) / 1000.0;
    stars.push_back({x, y, b * b});
  }
  return stars;
}

Frame PlanetFrame(int i) {
  Frame f;
  const Rgb planet[] = {{0, 0, 0}, {2, 3, 9}, {6, 10, 22}, {16, 26, 38}, {40, 48, 58}, {60, 62, 63}};
  Ramp(f.palette, 0, kPlanetLevels, planet, 6);
  const Rgb star[] = {{10, 12, 18}, {40, 44, 52}, {63, 63, 63}};
  Ramp(f.palette, kStarFirst, kStarLevels, star, 3);

  const double cx = 196, cy = 318, radius = 250;
  // Light from behind the planet, up and to the right: only a thin limb is lit.
  double lx = 0.42, ly = -0.5, lz = 0.78;
  const double ll = Sqrt(lx * lx + ly * ly + lz * lz);
  lx /= ll, ly /= ll, lz /= ll;
  const double turn = i * 0.0022;
  const double ct = Cos(turn), st = Sin(turn);
  std::vector<double> level(kPixels, 0.0);
  std::vector<bool> behind(kPixels, false);  // the planet's disc hides the stars
  for (int y = 0; y < H; ++y) {
    for (int x = 0; x < W; ++x) {
      const double dx = (x - cx) / radius, dy = (y - cy) / radius;
      const double d2 = dx * dx + dy * dy;
      behind[y * W + x] = d2 < 1.0;
      double v = 0;
      if (d2 < 1) {
        const double dz = -Sqrt(1 - d2);  // towards the viewer
        const double lit = dx * lx + dy * ly + dz * lz;
        if (lit > -0.02) {
          // Surface turning about the tilted vertical axis.
          const double tx = dx * ct - dz * st, tz = dx * st + dz * ct;
          const double land = Fbm3(tx * 5, dy * 5, tz * 5, 4, 50);
          const double cloud = Fbm3(tx * 9 + 3, dy * 14, tz * 9, 3, 51);
          const double albedo = 0.45 + 0.5 * land + 0.35 * Clamp(cloud * 2 - 1, 0, 1);
          v = Clamp(lit + 0.02, 0, 1) * 1.9 * albedo;
        }
        // Faint haze near the rim on the dark side.
        const double rim = Clamp((d2 - 0.93) / 0.07, 0, 1);
        v += rim * rim * 0.05;
      } else {
        // Atmosphere glow just outside the limb, strongest towards the light.
        const double out = Sqrt(d2) - 1;
        const double facing = Clamp((dx * lx + dy * ly) / Sqrt(d2) + 0.2, 0, 1.2);
        v = Clamp(1 - out / 0.045, 0, 1) * facing * 0.55;
      }
      level[y * W + x] = Clamp(v, 0, 1);
    }
  }
  for (int p = 0; p < static_cast<int>(kPixels); ++p) {
    const int x = p % W, y = p / W;
    f.pixels[p] = Quantise(level[p], kPlanetLevels, Bayer(x, y));
  }
  // Stars drift slowly to the left behind the planet and its glow.
  static const std::vector<Star> stars = MakeStars(150, 52);
  for (const Star& s : stars) {
    double x = s.x - i * (0.06 + 0.14 * s.bright);
    x -= W * static_cast<int>(x / W);
    if (x < 0) x += W;
    const int px = static_cast<int>(x), py = static_cast<int>(s.y);
    const int p = py * W + px;
    if (behind[p] || level[p] > 0.02) continue;
    f.pixels[p] = static_cast<std::uint8_t>(kStarFirst +
                                            std::clamp(static_cast<int>(s.bright * kStarLevels), 0, kStarLevels - 1));
  }
  return f;
}

// ---------------------------------------------------------------------------------------------
// Block 55: eighteen stark stills, a figure lifted in a beam from a field to a craft. Sixteen
// grey-blue levels in entries 0-15; the film grain is as strong as the block allows.

constexpr int kStillLevels = 16;
constexpr int kStills = 18;

std::vector<double> StillLevels(int i) {
  std::vector<double> level(kPixels);
  const double t = i / static_cast<double>(kStills - 1);
  // The camera holds still but for a slow push in; the figure rises up the beam.
  const double zoom = 1 + 0.12 * t;
  const double focus_x = 160, focus_y = 100;
  const double craft_y = 26, ground_y = 170;
  constexpr double kFigureScale = 1.75;
  const double feet_y = ground_y - (ground_y - craft_y - 24 - 34 * kFigureScale) * Smooth(t);
  const double drift = 4 * Sin(t * 5.0);
  const double flicker = 0.85 + 0.15 * Noise2(i * 1.7, 0, 55);
  for (int y = 0; y < H; ++y) {
    for (int x = 0; x < W; ++x) {
      // Scene coordinates of this pixel.
      const double sx = focus_x + (x - 160) / zoom;
      const double sy = focus_y + (y - focus_y) / zoom;
      double v;
      if (sy > ground_y + 6 * Noise2(sx * 0.02, 0, 56)) {
        // Dark field, lit where the beam reaches it.
        const double ex = (sx - 160) / 62, ey = (sy - ground_y - 8) / 10;
        const double spot = Clamp(1 - (ex * ex + ey * ey), 0, 1);
        v = 0.05 + 0.08 * Fbm3(sx * 0.08, sy * 0.3, 0, 3, 57) + 0.6 * spot * flicker;
      } else {
        const double cloud = Fbm3(sx * 0.015, sy * 0.03, i * 0.05, 4, 58);
        v = 0.04 + 0.22 * Clamp(cloud - 0.3, 0, 1) * (1 - sy / ground_y * 0.6);
      }
      // The beam: a cone widening from the craft to the field, streaked, with dust in it.
      if (sy > craft_y && sy < ground_y + 12) {
        const double half = 12 + (sy - craft_y) * 0.36;
        const double across = Clamp(1 - (sx - 160) * (sx - 160) / (half * half), 0, 1);
        const double streak = 0.75 + 0.25 * Noise2(sx * 0.3, sy * 0.01 + i, 59);
        const double dust = Noise2(sx * 0.5, sy * 0.5 - i * 3, 61) > 0.86 ? 0.12 : 0.0;
        v += (0.55 * Smooth(across) * streak + dust * across) * flicker;
      }
      // The craft: a dark disc with a glowing rim underneath.
      const double cx = (sx - 160) / 72, cy = (sy - craft_y) / 12;
      const double disc = cx * cx + cy * cy;
      if (disc < 1) v = (cy > 0.45 && disc > 0.7) ? 0.95 : 0.02 + 0.05 * (1 - disc);
      // The figure: a black silhouette, its edges glowing in the light that wraps round it.
      const double fx = 160 + drift;
      const double d =
          Figure(fx + (sx - fx) / kFigureScale, feet_y + (sy - feet_y) / kFigureScale, fx, feet_y, Smooth(t)) *
          kFigureScale;
      if (d < 0)
        v = 0.02 + 0.05 * Clamp(1 + d / 2, 0, 1);
      else if (sy < ground_y)
        v += 0.5 / (1 + d * d * 0.8) * flicker;
      // The print: soft at the corners.
      const double vx = (x - 160) / 190.0, vy = (y - 100) / 130.0;
      v *= 1 - 0.5 * (vx * vx + vy * vy);
      level[y * W + x] = Clamp(v, 0, 1);
    }
  }
  return level;
}

Frame StillFrame(const std::vector<double>& level, int i, double grain) {
  Frame f;
  const Rgb ramp[] = {{0, 0, 0}, {5, 7, 12}, {18, 22, 30}, {40, 44, 50}, {63, 63, 62}};
  Ramp(f.palette, 0, kStillLevels, ramp, 5);
  for (int y = 0; y < H; ++y) {
    for (int x = 0; x < W; ++x) {
      const double g = (Grain(x, y, i, 60) - 0.5) * grain;
      f.pixels[y * W + x] = Quantise(level[y * W + x] + g, kStillLevels, 0.5);
    }
  }
  return f;
}

Bytes BuildStills(std::size_t size) {
  std::vector<std::vector<double>> levels;
  for (int i = 0; i < kStills; ++i) levels.push_back(StillLevels(i));
  EncodeOptions o;
  o.palette_last = 219;
  o.speed = 14;
  auto encode = [&](double grain) {
    Writer w(o);
    for (int i = 0; i < kStills; ++i) w.Add(StillFrame(levels[i], i, grain));
    return w;
  };
  // The strongest grain that still fits: the size grows with it.
  double lo = 0, hi = 0.6;
  for (int step = 0; step < 9; ++step) {
    const double mid = (lo + hi) / 2;
    const Writer w = encode(mid);
    const Bytes ring = w.EncodeRing(StillFrame(levels[kStills - 1], kStills - 1, mid));
    if (w.size() + ring.size() + kChunkHeaderSize <= size)
      lo = mid;
    else
      hi = mid;
  }
  std::string error;
  auto file = encode(lo).Finish(size, &error);
  if (!file) throw std::runtime_error("flashes animation: " + error);
  return std::move(*file);
}

// ---------------------------------------------------------------------------------------------
// Block 62: three glossy donuts tumbling over a chequered floor. Entry 0 black; 1-8 the floor;
// three ramps of 17 entries (dark, full colour, white highlight) for the donuts, in 9-59: the
// scene drains entries 1-60 into its muted colours once the animation is over.

constexpr int kFloorFirst = 1;
constexpr int kDonutFirst = 9;
constexpr int kDonutLevels = 17;

struct Donut {
  double x, y, z;  // centre
  double ax, ay;   // tumble angles per frame
  double phase;
  Rgb colour;
};

// All three tumble in the right half: the scene's captions stand in columns 30-150.
const Donut kDonuts[3] = {
    {1.25, -0.7, 6.6, 0.045, 0.031, 0.0, {63, 12, 16}},
    {2.55, -0.05, 6.8, -0.037, 0.052, 1.9, {63, 50, 8}},
    {1.55, 0.75, 5.6, 0.029, -0.041, 3.7, {10, 36, 63}},
};

Frame DonutFrame(int i) {
  Frame f;
  const Rgb floor_dark[] = {{4, 2, 10}, {12, 6, 24}};
  const Rgb floor_light[] = {{14, 14, 22}, {44, 44, 54}};
  Ramp(f.palette, kFloorFirst, 4, floor_dark, 2);
  Ramp(f.palette, kFloorFirst + 4, 4, floor_light, 2);
  for (int k = 0; k < 3; ++k) {
    const Rgb c = kDonuts[k].colour;
    const Rgb ramp[] = {{c.r * 0.08, c.g * 0.08, c.b * 0.1}, {c.r * 0.55, c.g * 0.55, c.b * 0.55}, c, {63, 63, 63}};
    Ramp(f.palette, kDonutFirst + k * kDonutLevels, kDonutLevels, ramp, 4);
  }

  // Floor: a plane below the donuts in perspective, fading into the dark.
  constexpr double focal = 260;
  const double floor_y = 1.45;
  for (int y = 0; y < H; ++y) {
    const double ry = (y - 100) / focal;
    for (int x = 0; x < W; ++x) {
      std::uint8_t v = 0;
      if (ry > 0.02) {
        const double t = floor_y / ry;  // distance along the ray
        const double fx = (x - 160) / focal * t, fz = t;
        const bool light = ((static_cast<int>(fx + 100) + static_cast<int>(fz * 1.0)) & 1) != 0;
        const double fade = Clamp(1.6 - fz / 9, 0, 1);
        const int shade = static_cast<int>(fade * 3.99);
        v = fade > 0.02 ? static_cast<std::uint8_t>(kFloorFirst + (light ? 4 : 0) + shade) : 0;
      }
      f.pixels[y * W + x] = v;
    }
  }

  // Donuts as dense surface samples with a depth buffer: each sample is lit (Phong: ambient,
  // diffuse and a sharp specular) and written to its pixel if nearest.
  std::vector<double> depth(kPixels, 1e9);
  double lx = -0.5, ly = -0.7, lz = -0.5;
  const double ll = Sqrt(lx * lx + ly * ly + lz * lz);
  lx /= ll, ly /= ll, lz /= ll;
  constexpr double R = 0.64, r = 0.25;
  constexpr int nu = 560, nv = 220;
  static std::vector<double> cu, su, cv, sv;
  if (cu.empty()) {
    for (int u = 0; u < nu; ++u) cu.push_back(Cos(2 * kPi * u / nu)), su.push_back(Sin(2 * kPi * u / nu));
    for (int v = 0; v < nv; ++v) cv.push_back(Cos(2 * kPi * v / nv)), sv.push_back(Sin(2 * kPi * v / nv));
  }
  for (int k = 0; k < 3; ++k) {
    const Donut& d = kDonuts[k];
    const double a = d.phase + i * d.ax * 3.0, b = d.phase * 0.7 + i * d.ay * 2.4;
    const double ca = Cos(a), sa = Sin(a), cb = Cos(b), sb = Sin(b);
    const double bob = 0.06 * Sin(i * 0.04 + d.phase);
    for (int u = 0; u < nu; ++u) {
      for (int v = 0; v < nv; ++v) {
        // Torus point and normal in its own frame.
        const double nx0 = cv[v] * cu[u], ny0 = cv[v] * su[u], nz0 = sv[v];
        const double px0 = R * cu[u] + r * nx0, py0 = R * su[u] + r * ny0, pz0 = r * nz0;
        // Tumble: about x by a, then about y by b.
        auto rot = [&](double x, double y, double z, double& ox, double& oy, double& oz) {
          const double y1 = y * ca - z * sa, z1 = y * sa + z * ca;
          ox = x * cb + z1 * sb;
          oy = y1;
          oz = -x * sb + z1 * cb;
        };
        double px, py, pz, nx, ny, nz;
        rot(px0, py0, pz0, px, py, pz);
        rot(nx0, ny0, nz0, nx, ny, nz);
        px += d.x, py += d.y + bob, pz += d.z;
        if (pz < 0.5) continue;
        const int sx = static_cast<int>(160 + px / pz * focal);
        const int sy = static_cast<int>(100 + py / pz * focal);
        if (sx < 0 || sx >= W || sy < 0 || sy >= H) continue;
        const int p = sy * W + sx;
        if (pz >= depth[p]) continue;
        // View vector towards the eye; back-facing samples are hidden by front ones.
        const double pl = Sqrt(px * px + py * py + pz * pz);
        const double vx = -px / pl, vy = -py / pl, vz = -pz / pl;
        if (nx * vx + ny * vy + nz * vz < -0.05) continue;
        depth[p] = pz;
        const double diff = Clamp(nx * lx + ny * ly + nz * lz, 0, 1);
        // Reflect the light about the normal and compare with the view direction.
        const double nl = nx * lx + ny * ly + nz * lz;
        const double rx = 2 * nl * nx - lx, ry = 2 * nl * ny - ly, rz = 2 * nl * nz - lz;
        const double spec = PowInt(Clamp(rx * vx + ry * vy + rz * vz, 0, 1), 32);
        const double shade = Clamp(0.1 + 0.6 * diff + 0.45 * spec, 0, 1);
        f.pixels[p] = static_cast<std::uint8_t>(kDonutFirst + k * kDonutLevels + Quantise(shade, kDonutLevels, 0.5));
      }
    }
  }
  return f;
}

// ---------------------------------------------------------------------------------------------
// Block 64: a flight down a tunnel of gas toward a point of light, with stars streaming past.
// The gas is still in the pixels; its palette flows outward frame by frame. Entries 1-192 are
// the gas (4 bands by distance x 48 phases), 193-211 stars, 212-219 the light at the end.

constexpr int kGasFirst = 1;
constexpr int kGasPhases = 48;
constexpr int kGasBands = 4;
constexpr int kTunnelStarFirst = 193;
constexpr int kTunnelStarLevels = 19;
constexpr int kCoreFirst = 212;
constexpr int kCoreLevels = 8;

struct TunnelBase {
  std::vector<std::uint8_t> gas;  // the gas indices of every pixel
  std::vector<double> radius;     // distance from the centre
};

const TunnelBase& Tunnel() {
  static const TunnelBase base = [] {
    TunnelBase b;
    b.gas.resize(kPixels);
    b.radius.resize(kPixels);
    for (int y = 0; y < H; ++y) {
      for (int x = 0; x < W; ++x) {
        const double dx = x - 160 + 0.5, dy = (y - 100 + 0.5) * 1.2;
        const double rr = Sqrt(dx * dx + dy * dy) + 0.01;
        const double ux = dx / rr, uy = dy / rr;
        const double depth = 90 / rr;  // along the tunnel
        const double swirl = Fbm3(ux * 2.2 + depth * 0.2, uy * 2.2, depth * 0.35, 4, 64);
        const double density = Fbm3(ux * 3.1, uy * 3.1, depth * 0.25 + 7, 3, 65);
        double band = rr / 55 + (1 - density) * 2.3 - 0.6 + (Bayer(x, y) - 0.5) * 0.9;
        std::uint8_t v = 0;
        if (band < kGasBands) {
          band = std::max(band, 0.0);
          double phase = depth * 0.45 + swirl * 1.6;
          phase -= static_cast<int>(phase);
          const int ph = static_cast<int>(phase * kGasPhases) % kGasPhases;
          v = static_cast<std::uint8_t>(kGasFirst + static_cast<int>(band) * kGasPhases + ph);
        }
        b.gas[y * W + x] = v;
        b.radius[y * W + x] = rr;
      }
    }
    return b;
  }();
  return base;
}

Frame TunnelFrame(int i) {
  Frame f;
  const TunnelBase& base = Tunnel();
  // Gas colours: each band a hue that drifts over the flight, brightness a wave along the phase
  // that moves outward as the frames advance.
  for (int band = 0; band < kGasBands; ++band) {
    const double bright = 1.0 - band * 0.22;
    for (int ph = 0; ph < kGasPhases; ++ph) {
      const double wave = 0.5 + 0.5 * Cos(2 * kPi * (ph - i) / kGasPhases * 2);
      const double hue = i * 0.012 + band * 0.5;
      const double v = bright * (0.18 + 0.82 * wave * wave);
      const Rgb c = {v * (30 + 22 * Sin(hue)), v * (14 + 10 * Sin(hue + 2.1)), v * (44 + 18 * Sin(hue + 4.2))};
      SetEntry(f.palette, kGasFirst + band * kGasPhases + ph, c);
    }
  }
  const Rgb star[] = {{12, 14, 24}, {40, 46, 60}, {63, 63, 63}};
  Ramp(f.palette, kTunnelStarFirst, kTunnelStarLevels, star, 3);
  const Rgb core[] = {{40, 30, 30}, {60, 54, 44}, {63, 63, 63}};
  Ramp(f.palette, kCoreFirst, kCoreLevels, core, 3);

  f.pixels = base.gas;
  // The light at the end grows as the flight nears it.
  const double core_r = 3 + i * 0.03;
  for (int y = 0; y < H; ++y) {
    for (int x = 0; x < W; ++x) {
      const double rr = base.radius[y * W + x];
      if (rr > core_r * 2.5) continue;
      const double t = Clamp(1 - rr / (core_r * 2.5), 0, 1);
      const double glow = t * t * 1.6;
      if (glow <= 0) continue;
      const int level = static_cast<int>(glow * kCoreLevels + Bayer(x, y) - 0.5);
      if (level >= 0) f.pixels[y * W + x] = static_cast<std::uint8_t>(kCoreFirst + std::min(level, kCoreLevels - 1));
    }
  }
  // Stars on straight paths past the viewer; each lives a fixed number of frames and is replaced.
  constexpr int kStarCount = 100;
  constexpr int kLife = 90;
  for (int s = 0; s < kStarCount; ++s) {
    const int offset = static_cast<int>(Hash3(s, 0, 0, 66) % kLife);
    const int age = (i + offset) % kLife;
    const int generation = (i + offset) / kLife;
    const double angle = (Hash3(s, generation, 1, 66) % 6283) / 1000.0;
    const double spread = 0.4 + (Hash3(s, generation, 2, 66) % 1000) / 700.0;
    const double z = 1.0 - age / static_cast<double>(kLife);  // 1 far away, 0 at the viewer
    const double dist = spread / (z + 0.08) * 6;
    const double sx = 160 + Cos(angle) * dist, sy = 100 + Sin(angle) * dist / 1.2;
    if (sx < 0 || sx >= W - 1 || sy < 0 || sy >= H - 1) continue;
    const int level = std::clamp(static_cast<int>((1 - z) * kTunnelStarLevels), 0, kTunnelStarLevels - 1);
    const int px = static_cast<int>(sx), py = static_cast<int>(sy);
    const auto v = static_cast<std::uint8_t>(kTunnelStarFirst + level);
    f.pixels[py * W + px] = v;
    if (z < 0.45) f.pixels[py * W + px + 1] = v;
    if (z < 0.2) f.pixels[(py + 1) * W + px] = f.pixels[(py + 1) * W + px + 1] = v;
  }
  return f;
}

}  // namespace

const std::vector<AnimationBlock>& AnimationBlocks() {
  static const std::vector<AnimationBlock> blocks = {
      {50, 100696, "title"}, {55, 327501, "flashes"}, {62, 153190, "donuts"}, {64, 360028, "tunnel"}};
  return blocks;
}

std::vector<std::uint8_t> BuildAnimationBlock(int block, std::size_t size) {
  switch (block) {
    case 50: {
      EncodeOptions o;
      o.first_frame_delta = true;  // the title is already on the screen
      o.full_frames_after_first = false;
      o.palette_last = 49;
      o.speed = 10;
      return FillBlock(size, o, 61, 140, PlanetFrame, "title");
    }
    case 55:
      return BuildStills(size);
    case 62: {
      EncodeOptions o;
      o.full_frames_after_first = false;  // captions may stand on the screen
      o.palette_last = 219;
      o.speed = 5;
      return FillBlock(size, o, 10, 200, DonutFrame, "donuts");
    }
    case 64: {
      EncodeOptions o;
      o.full_frames_after_first = false;
      o.palette_last = 219;
      o.speed = 8;
      return FillBlock(size, o, 3, 400, TunnelFrame, "tunnel");
    }
    default:
      throw std::runtime_error("block " + std::to_string(block) + " holds no animation");
  }
}

}  // namespace fli
