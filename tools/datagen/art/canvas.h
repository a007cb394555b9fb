// The drawing kit of the still pictures: a continuous tone field, vector shapes rasterised
// to coverage masks, value noise and grain, and the quantisation to palette indices with
// ordered dithering whose strength follows the detail level the CMP budget allows.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "dmath.h"
#include "picture.h"

namespace datagen::art {

inline constexpr int W = 320;
inline constexpr int H = 200;

// The show's own linear congruential generator (seed * 134775813 + 1), used for placement.
struct Rng {
  std::uint32_t seed;
  explicit Rng(std::uint32_t s) : seed(s) {}
  std::uint32_t Next() { return seed = seed * 134775813u + 1u; }
  int Below(int n) { return n <= 0 ? 0 : static_cast<int>((Next() >> 8) % static_cast<std::uint32_t>(n)); }
  double Uniform() { return (Next() >> 8) / 16777216.0; }
  double Range(double a, double b) { return a + (b - a) * Uniform(); }
};

using dm::Fbm;         // fractal noise in ~[0, 1)
using dm::Hash;        // white noise in [0, 1)
using dm::ValueNoise;  // smooth noise in [0, 1)

// A vector path in picture coordinates (pixel centres at x + 0.5).
class Path {
 public:
  Path& MoveTo(double x, double y);
  Path& LineTo(double x, double y);
  Path& CurveTo(double x1, double y1, double x2, double y2, double x3, double y3);
  Path& Close();
  Path& Ellipse(double cx, double cy, double rx, double ry);
  Path& Rect(double x, double y, double w, double h);
  Path& Polygon(const std::vector<std::pair<double, double>>& pts);
  // A smooth closed curve through the points (Catmull-Rom turned into Beziers).
  Path& Blob(const std::vector<std::pair<double, double>>& pts);
  // A thick polyline as a closed outline (each segment a quad, joints rounded by discs).
  Path& Stroke(const std::vector<std::pair<double, double>>& pts, double width);
  // Text outlines from a font file in the DejaVu family, baseline-left at (x, y).
  Path& Text(const std::string& text, const char* font_file, double px, double x, double y, double spacing = 0,
             double x_scale = 1);

  struct Cmd {
    char op;  // 'M', 'L', 'C', 'Z'
    double v[6];
  };
  const std::vector<Cmd>& cmds() const { return cmds_; }
  // The same path with every point (x, y) moved to f(x, y): scaled, rotated or placed.
  Path Mapped(const std::function<std::pair<double, double>(double, double)>& f) const;

 private:
  std::vector<Cmd> cmds_;
};

// Width in pixels that Path::Text would take.
double TextWidth(const std::string& text, const char* font_file, double px, double spacing = 0, double x_scale = 1);

inline const char* kSansBold = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf";
inline const char* kCondBold = "/usr/share/fonts/truetype/dejavu/DejaVuSansCondensed-Bold.ttf";
inline const char* kSerif = "/usr/share/fonts/truetype/dejavu/DejaVuSerif.ttf";
inline const char* kSerifBold = "/usr/share/fonts/truetype/dejavu/DejaVuSerif-Bold.ttf";
inline const char* kMono = "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf";
inline const char* kSans = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

// Coverage 0..1 per pixel, supersampled without antialiasing (exact on every CPU).
using Mask = std::vector<float>;
Mask Coverage(const Path& path, int supersample = 3);

// Continuous tone, nominally 0 (darkest) to 1 (lightest).
class Tone {
 public:
  Tone() : v_(W * H, 0.0f) {}
  explicit Tone(float fill) : v_(W * H, fill) {}
  float& at(int x, int y) { return v_[y * W + x]; }
  float at(int x, int y) const { return v_[y * W + x]; }
  float Sample(int x, int y) const;  // clamped to the edges
  std::vector<float>& data() { return v_; }
  const std::vector<float>& data() const { return v_; }

  // Every pixel := f(x, y, old).
  void Apply(const std::function<float(int, int, float)>& f);
  // Blend value (or f(x, y)) in with the mask's coverage times alpha.
  void Paint(const Mask& m, float value, float alpha = 1.0f);
  void Paint(const Mask& m, const std::function<float(int, int)>& f, float alpha = 1.0f);
  void Paint(const Path& p, float value, float alpha = 1.0f) { Paint(Coverage(p), value, alpha); }
  // Box blur repeated three times (about Gaussian), radius in pixels.
  void Blur(int radius);
  // Point stars: count dots of brightness from lo to hi, at most `where` says.
  void Stars(int count, std::uint32_t seed, float lo, float hi, const std::function<bool(int, int)>& where = {});

 private:
  std::vector<float> v_;
};

// Palette indices per pixel that the quantiser must use as they are (-1: free).
using Fixed = std::vector<std::int16_t>;
inline Fixed NoFixed() { return Fixed(W * H, -1); }
void SetFixed(Fixed& f, const Mask& m, std::int16_t index, float threshold = 0.5f);

struct Quantiser {
  std::vector<std::uint8_t> ramp;  // indices from darkest to lightest
  double dither = 1.0;             // ordered-dither strength at full detail (in levels)
  double grain = 0.6;              // film grain at full detail (in levels)
  std::uint32_t seed = 1;
  int min_levels = 3;  // the fewest levels detail 0 falls back to
};
// Tone to indices. Detail 1 applies the full dither and grain; lower detail weakens both and,
// below 0.3, also merges the ramp into fewer levels.
void Quantise(const Tone& t, const Quantiser& q, double detail, Picture& out, const Fixed* fixed = nullptr);

}  // namespace datagen::art
