// Small deterministic toolkit for the rendered animations: trigonometry and noise from basic
// arithmetic only (no libm calls whose last bits differ between libraries or CPUs; sqrt is
// correctly rounded everywhere), an ordered dither, and colour ramps for 6-bit palettes.
#pragma once

#include <cstdint>

#include "fli/encoder.h"

namespace fli::render {

inline constexpr double kPi = 3.14159265358979323846;

double Sin(double a);
double Cos(double a);
double Sqrt(double v);
inline double Clamp(double v, double lo, double hi) { return v < lo ? lo : (v > hi ? hi : v); }
inline double Smooth(double t) { return t * t * (3 - 2 * t); }
// a raised to a whole power by squaring (specular exponents).
double PowInt(double a, int n);

std::uint32_t Hash(std::int32_t x, std::int32_t y, std::int32_t z, std::uint32_t seed);
// Value noise in [0, 1), smooth between integer lattice points.
double Noise2(double x, double y, std::uint32_t seed);
double Noise3(double x, double y, double z, std::uint32_t seed);
// Sum of octaves, each at twice the frequency and half the weight, normalised to [0, 1).
double Fbm3(double x, double y, double z, int octaves, std::uint32_t seed);
// Per-pixel grain in [0, 1).
inline double Grain(int x, int y, int frame, std::uint32_t seed) {
  return (Hash(x, y, frame, seed) >> 8) * (1.0 / 16777216.0);
}
// Bayer threshold in [0, 1) for an 8x8 ordered dither.
double Bayer(int x, int y);

struct Rgb {
  double r, g, b;  // 0-63
};
// Writes entries [first, first + count) of palette with a ramp through the stops (t from 0 to 1
// across the range, stops at even spacing).
void Ramp(Palette& palette, int first, int count, const Rgb* stops, int stop_count);
void SetEntry(Palette& palette, int i, Rgb c);

}  // namespace fli::render
